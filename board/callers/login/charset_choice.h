#pragma once
// A user's own choice of character set, as the caller's terminal is set up from it.
#include <optional>

#include "board/callers/telnet/caller_charset.h"
#include "board/system/user_store.h"

namespace kestovar::board {

// The choice for TerminalFacts::user_setting: nothing when the user left it to the board.
inline std::optional<CallerCharset> CallerCharsetChoice(UserCharset charset) {
  switch (charset) {
    case UserCharset::kUtf8:
      return CallerCharset::kUtf8;
    case UserCharset::kCp437:
      return CallerCharset::kPcBytes;
    case UserCharset::kAutomatic:
      break;
  }
  return std::nullopt;
}

}  // namespace kestovar::board
