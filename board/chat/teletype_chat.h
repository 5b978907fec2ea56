#pragma once
// A chat as a terminal without ANSI gets it, since it cannot show the split screen: printed
// lines, each begun with who types it ("Ann: ", "Sysop: "), a new line whenever the other side
// types (lines end in LF, which the teletype text makes CR LF). Enter ends a line, Backspace takes
// the line's last character back (BS, blank, BS); the caller's ESC sequences and other control
// bytes are left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/chat/escape_filter.h"

namespace kestovar::board {

class TeletypeChat {
 public:
  explicit TeletypeChat(std::string_view caller_name) : caller_name_(caller_name) {}

  static constexpr std::string_view kOpening =
      "\n\nThe sysop is here to chat with you (the sysop ends the chat).\n";
  static constexpr std::string_view kClosing = "\nThe chat is over.\n";

  // What the caller's terminal prints for a byte typed by the caller, or at the sysop's side.
  std::string CallerTyped(std::uint8_t byte);
  std::string SysopTyped(std::uint8_t byte);

 private:
  enum class Side { kNone, kCaller, kSysop };
  std::string Typed(Side side, std::uint8_t byte);

  std::string caller_name_;
  Side line_ = Side::kNone;  // whose line is open
  std::size_t typed_ = 0;    // characters on it, for Backspace
  EscapeFilter escapes_;     // takes the caller's key sequences out
};

}  // namespace kestovar::board
