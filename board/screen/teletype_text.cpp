#include "board/screen/teletype_text.h"

#include "board/screen/ansi_bytes.h"

namespace kestovar::board {
namespace {

using namespace ansi;

}  // namespace

std::string TeletypeText::Print(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (state_ != State::kText) {
      InSequence(byte);
    } else if (byte == kEsc) {
      state_ = State::kEscape;
    } else {
      PrintText(out, byte);
    }
  }
  return out;
}

// The bytes a teletype acts on go as they are; a line feed takes the carriage back with it, and
// every other byte is a glyph, as on the screen.
void TeletypeText::PrintText(std::string& out, std::uint8_t byte) const {
  switch (byte) {
    case 0:
      return;
    case '\n':
      out += "\r\n";
      return;
    case '\f':
      out += "\r\n\r\n";
      return;
    case '\r':
    case '\b':
    case '\t':
    case kBell:
      out.push_back(static_cast<char>(byte));
      return;
    default:
      AppendTerminalGlyph(out, charset_, byte);
  }
}

// Reads a sequence to its end: CSI to its final byte, a control string to BEL or ESC, any other
// escape to its final byte.
void TeletypeText::InSequence(std::uint8_t byte) {
  if (byte == kCancel || byte == kSubstitute) {
    state_ = State::kText;
    return;
  }
  switch (state_) {
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (IsStringIntroducer(byte)) {
        state_ = State::kString;
      } else if (IsIntermediate(byte)) {
        state_ = State::kEscapeIntermediate;
      } else if (byte != kEsc) {
        state_ = State::kText;
      }
      return;
    case State::kEscapeIntermediate:
      if (byte >= 0x30 && byte <= 0x7E) state_ = State::kText;
      return;
    case State::kCsi:
      if (IsFinal(byte)) state_ = State::kText;
      return;
    case State::kString:
      if (byte == kBell) state_ = State::kText;
      if (byte == kEsc) state_ = State::kEscape;  // ESC \ ends it; the backslash is its final
      return;
    case State::kText:
      return;
  }
}

}  // namespace kestovar::board
