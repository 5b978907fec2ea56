#pragma once
// The bytes that start, end and abandon the ANSI sequences in printed text, for everything that
// reads such text.
#include <cstdint>

namespace kestovar::board::ansi {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kCancel = 0x18;      // CAN: abandons a sequence
inline constexpr std::uint8_t kSubstitute = 0x1A;  // SUB: abandons a sequence
inline constexpr std::uint8_t kDelete = 0x7F;      // ignored inside a sequence
inline constexpr std::uint8_t kBell = 0x07;        // ends a control string

// ESC followed by one of these starts a control string (OSC, DCS, SOS, PM, APC).
constexpr bool IsStringIntroducer(std::uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}
constexpr bool IsIntermediate(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool IsFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace kestovar::board::ansi
