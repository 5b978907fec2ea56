#include "board/check/shown_text.h"

#include <cstdint>

#include "board/charset/cp437.h"
#include "board/charset/quoted.h"
#include "board/charset/utf8.h"

namespace kestovar::board {

std::string ShownPc(std::string_view pc_text) {
  std::string utf8;
  for (const char c : pc_text) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Control bytes stay as they are, so that QuotedForTerminal writes them as \xHH: a Ctrl-A
    // in a menu text is the wait code, not the smiling face the PC screen would show.
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      AppendUtf8(utf8, Cp437ToUnicode(byte));
    }
  }
  return QuotedForTerminal(utf8);
}

std::string QuotedPc(std::string_view pc_text) {
  return '"' + ShownPc(pc_text) + '"';
}

}  // namespace kestovar::board
