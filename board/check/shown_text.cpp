#include "board/check/shown_text.h"

#include "board/charset/quoted.h"
#include "board/platform/dos_name.h"

namespace kestovar::board {

// Control bytes stay as they are for QuotedForTerminal to write as \xHH: a Ctrl-A in a menu text
// is the wait code, not the smiling face the PC screen would show for it.
std::string ShownPc(std::string_view pc_text) {
  return QuotedForTerminal(LinuxSpelling(pc_text));
}

std::string QuotedPc(std::string_view pc_text) {
  return '"' + ShownPc(pc_text) + '"';
}

}  // namespace kestovar::board
