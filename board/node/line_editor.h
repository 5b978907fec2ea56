#pragma once
// A line typed at the node, echoed as printed text (on the node's screen): Backspace (or Delete)
// takes back the last character, Enter ends the line; other control bytes, characters past
// `max_length` and, for a number, anything but digits are not taken.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestovar::board {

std::string EditLine(const std::function<void(std::string_view)>& echo, int max_length,
                     bool digits_only, const std::function<std::uint8_t()>& next_character);

}  // namespace kestovar::board
