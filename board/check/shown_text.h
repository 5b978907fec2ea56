#pragma once
// Texts of KESTOVAR.INI made safe to print in the check's messages.
#include <string>
#include <string_view>

namespace kestovar::board {

// A text in the PC character set as the terminal should show it: PC glyphs as UTF-8, control
// bytes and backslashes escaped by QuotedForTerminal; no quotes around it.
std::string ShownPc(std::string_view pc_text);

// The same in double quotes.
std::string QuotedPc(std::string_view pc_text);

}  // namespace kestovar::board
