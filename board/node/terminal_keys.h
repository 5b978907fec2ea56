#pragma once
// The keys a terminal sends as escape sequences, as the board's menus and line prompts take them:
// after ESC each further byte of a sequence is waited for up to the escape wait, so that a key
// whose bytes arrive apart is still one key; a sequence is taken to its final byte and never
// leaves a byte behind as typed text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestovar::board {

// The longest the rest of a sequence is waited for, byte by byte: as long as the module's key
// input waits after ESC (1000 polls of at least 25 us), with room for a network's delays.
inline constexpr std::chrono::milliseconds kEscapeWait{60};

enum class TerminalKey { kEscape, kLeft, kRight, kHome, kEnd, kDelete, kOther };

// The next byte within `wait`, or nothing once it is over.
using NextByteWithin = std::function<std::optional<std::uint8_t>(std::chrono::milliseconds)>;

// The key whose sequence began with the ESC just read: its other bytes are read from `next`.
TerminalKey ReadEscapeSequence(const NextByteWithin& next);

// The rest of a sequence whose ESC was already taken for a lone Escape (its "[" or "O" came after
// the escape wait): read to its final byte, from `first` (the "[" or "O") on.
TerminalKey ReadSequenceTail(std::uint8_t first, const NextByteWithin& next);

}  // namespace kestovar::board
