#pragma once
// The caller's cursor and function keys (ESC sequences) taken out whole of what it types in a
// chat: ESC, then '[' or 'O' and its parameters to a final byte, or ESC and one other byte.
#include <cstdint>

namespace kestovar::board {

class EscapeFilter {
 public:
  // True when `byte` is typed text, false when it is part of a sequence.
  bool Typed(std::uint8_t byte) {
    if (state_ == kAfterEscape) {
      state_ = (byte == '[' || byte == 'O') ? kInSequence : kText;
      return false;
    }
    if (state_ == kInSequence) {
      if (byte >= 0x40 && byte <= 0x7E) state_ = kText;
      return false;
    }
    if (byte == 0x1B) {
      state_ = kAfterEscape;
      return false;
    }
    return true;
  }

 private:
  enum State { kText, kAfterEscape, kInSequence };
  State state_ = kText;
};

}  // namespace kestovar::board
