/*
 * Turns each typed byte into the text to print, keeping only whose line is open and how many
 * characters it holds.
 */
#include "board/chat/teletype_chat.h"

namespace kestovar::board {

std::string TeletypeChat::CallerTyped(std::uint8_t byte) {
  return escapes_.Typed(byte) ? Typed(Side::kCaller, byte) : std::string();
}

std::string TeletypeChat::SysopTyped(std::uint8_t byte) {
  return Typed(Side::kSysop, byte);
}

std::string TeletypeChat::Typed(Side side, std::uint8_t byte) {
  const bool enter = byte == '\r';
  const bool erase = byte == 0x08 || byte == 0x7F;
  if (erase) {
    // Only the side whose line is open can erase, and not past its first character, so the name
    // stays.
    if (line_ != side || typed_ == 0) return {};
    --typed_;
    return "\b \b";
  }
  if (!enter && byte < 0x20) return {};  // LF after CR, NUL, other control bytes
  std::string out;
  if (line_ != side) {
    // If the sysop types "h" while Ann's line is open, this gives "\nSysop: h".
    if (line_ != Side::kNone) out += "\n";
    out += side == Side::kCaller ? caller_name_ + ": " : std::string("Sysop: ");
    line_ = side;
    typed_ = 0;
  }
  if (enter) {
    line_ = Side::kNone;
    return out + "\n";
  }
  ++typed_;
  return out + static_cast<char>(byte);
}

}  // namespace kestovar::board
