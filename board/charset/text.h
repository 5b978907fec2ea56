#pragma once
// Small text helpers the board needs in many places: PC text to UTF-8 and back, comparing
// without regard to ASCII case, and trimming blanks.
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

// PC bytes as UTF-8: ASCII as itself, every byte from 80h on as the glyph it shows.
std::string Cp437ToUtf8(std::string_view pc_text);

// UTF-8 text in the PC character set, a character without a PC form as `unmapped`; nothing when
// the text is not well-formed UTF-8.
std::optional<std::string> Utf8ToCp437(std::string_view utf8_text, char unmapped = '?');

// True when the texts differ at most in the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The text without the `blanks` it starts and ends with.
std::string_view Trim(std::string_view text, std::string_view blanks = " \t");
std::string_view TrimEnd(std::string_view text, std::string_view blanks = " \t");

}  // namespace kestovar::board
