#pragma once
// The keys a terminal sends as escape sequences, as the board's menus and line prompts take them:
// after ESC each further byte of a sequence is waited for up to the escape wait, so that a key
// whose bytes arrive apart is still one key; a sequence is taken to its final byte and never
// leaves a byte behind as typed text.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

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

// A caller's key as the module's own key reader is to get it. That reader knows the PC's ANSI
// terminals' forms, ESC [ and one letter (A B C D the cursor keys, H Home, K End, R Ins, S Del),
// and takes any other byte after ESC [ as a typed key: today's terminals' ESC [ 4 ~ (End) would
// be "4", a page back in the viewer. So each sequence a terminal sends goes to the module in its
// form: the keypad's application keys as the keys they type, and keys it has no form for (PgUp,
// PgDn, F1, F5, ...) as nothing at all.
struct ModuleKeystroke {
  std::size_t length = 0;  // the caller's bytes it stands for; 0: the sequence is unfinished
  std::string form;        // what the module gets in their place
};

// The key whose bytes begin `bytes` (with ESC). ESC and a byte that starts no sequence (Alt with
// a key, a second ESC) go as they came.
ModuleKeystroke KeystrokeForModule(const std::deque<std::uint8_t>& bytes);

}  // namespace kestovar::board
