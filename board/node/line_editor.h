#pragma once
// A line typed at the node, echoed on its screen model: Backspace (or Delete) takes back the
// last character, Enter ends the line; other control bytes, characters past `max_length` and,
// for a number, anything but digits are not taken.
#include <cstdint>
#include <functional>
#include <string>

#include "board/screen/screen_model.h"

namespace kestovar::board {

std::string EditLine(ScreenModel& screen, int max_length, bool digits_only,
                     const std::function<std::uint8_t()>& next_character);

}  // namespace kestovar::board
