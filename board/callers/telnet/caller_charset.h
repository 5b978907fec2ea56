#pragma once
// Which character set a caller's terminal gets: UTF-8, or the PC bytes as they are.
#include <optional>
#include <string_view>

namespace kestovar::board {

enum class CallerCharset { kUtf8, kPcBytes };

// What the board learnt of a caller's terminal before choosing.
struct TerminalFacts {
  std::optional<CallerCharset> user_setting;  // the user's own choice, if any
  std::optional<bool> probe_found_utf8;       // the cursor-report probe, when it answered
  std::optional<std::string_view> terminal_type;
};

// The user's setting wins; else a probe that found UTF-8; else the terminal type (compared without
// regard to case): types of Unicode terminals give UTF-8, BBS terminals and unknown types the PC
// bytes.
CallerCharset ChooseCallerCharset(const TerminalFacts& facts);

// True for the type of a Unicode terminal emulator (xterm and its kin, the Linux console),
// compared without regard to case.
bool IsUnicodeTerminalType(std::string_view type);

}  // namespace kestovar::board
