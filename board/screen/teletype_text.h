#pragma once
// What a terminal without ANSI gets of the text printed on a screen: the text alone, line by line
// as it is printed, with every escape sequence left out, so that no ESC byte ever reaches it.
// Nothing is addressed: a line ends with CR LF, a form feed (a new screen) leaves a blank line.
#include <cstdint>
#include <string>
#include <string_view>

#include "board/screen/renderer.h"

namespace kestovar::board {

class TeletypeText {
 public:
  explicit TeletypeText(TerminalRenderer::Charset charset) : charset_(charset) {}

  // The bytes that print PC text `bytes` (which may carry ANSI sequences); a sequence split
  // across calls is left out whole.
  std::string Print(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kEscapeIntermediate, kCsi, kString };

  void PrintText(std::string& out, std::uint8_t byte) const;
  void InSequence(std::uint8_t byte);

  TerminalRenderer::Charset charset_;
  State state_ = State::kText;
};

}  // namespace kestovar::board
