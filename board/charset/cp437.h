#pragma once
// Code page 437, the PC character set the module speaks, and Unicode.
#include <cstdint>
#include <optional>

namespace kestovar::board {

// The Unicode code point of the glyph a PC screen shows for `byte`. The control bytes 01h-1Fh and
// 7Fh give their glyphs (U+263A, U+263B, U+2665 ... U+2302). The NUL byte has no glyph: it gives
// U+0000, which renderers show as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The PC byte for a code point, if there is one: the inverse of Cp437ToUnicode, and besides it the
// control code points U+0000-001F and U+007F as themselves.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

}  // namespace kestovar::board
