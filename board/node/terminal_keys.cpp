#include "board/node/terminal_keys.h"

#include <string>

namespace kestovar::board {
namespace {

bool IsFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

TerminalKey KeyOf(std::uint8_t introducer, const std::string& parameters, std::uint8_t final) {
  if (final == '~') {
    if (parameters == "1" || parameters == "7") return TerminalKey::kHome;
    if (parameters == "4" || parameters == "8") return TerminalKey::kEnd;
    if (parameters == "3") return TerminalKey::kDelete;
    return TerminalKey::kOther;
  }
  if (!parameters.empty() && introducer == 'O') return TerminalKey::kOther;
  switch (final) {
    case 'D':
      return TerminalKey::kLeft;
    case 'C':
      return TerminalKey::kRight;
    case 'H':
      return TerminalKey::kHome;
    case 'F':
      return TerminalKey::kEnd;
    default:
      return TerminalKey::kOther;
  }
}

}  // namespace

TerminalKey ReadSequenceTail(std::uint8_t first, const NextByteWithin& next) {
  std::string parameters;
  // A sequence is short; one that runs on is no key and ends here.
  for (int taken = 0; taken < 32; ++taken) {
    const auto byte = next(kEscapeWait);
    if (!byte) return TerminalKey::kOther;
    if (first == 'O' || IsFinal(*byte)) return KeyOf(first, parameters, *byte);
    parameters.push_back(static_cast<char>(*byte));
  }
  return TerminalKey::kOther;
}

TerminalKey ReadEscapeSequence(const NextByteWithin& next) {
  const auto byte = next(kEscapeWait);
  if (!byte) return TerminalKey::kEscape;
  if (*byte == '[' || *byte == 'O') return ReadSequenceTail(*byte, next);
  return TerminalKey::kOther;  // Alt with a key
}

}  // namespace kestovar::board
