#pragma once
// A line typed at the node, echoed as printed text (on the node's screen): Enter ends the line;
// Left, Right, Home and End move in it, Backspace takes back the character before the cursor,
// Delete (the key) the one under it, a character typed goes in at the cursor; other keys, other
// control bytes, characters past `max_length` and, for a number, anything but digits are not
// taken. The keys that come as escape sequences are read whole with `next_within`
// (terminal_keys.h), so that none of their bytes is taken as text; without it, ESC is dropped
// alone.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "board/node/terminal_keys.h"

namespace kestovar::board {

std::string EditLine(const std::function<void(std::string_view)>& echo, int max_length,
                     bool digits_only, const std::function<std::uint8_t()>& next_character,
                     const NextByteWithin& next_within = nullptr);

}  // namespace kestovar::board
