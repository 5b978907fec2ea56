#pragma once
// The keys of a local console: its bytes decoded into BIOS key codes, held in a type-ahead queue
// until the node hands them on. Keys typed ahead wait there, behind the keyboard buffer, until it
// has room; what comes while this is full too is dropped, with a beep, as a PC's keyboard does
// (a line of input pasted whole still fits).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "board/keyboard/key_decoder.h"
#include "board/keyboard/keyboard_buffer.h"
#include "board/node/node_console.h"

namespace kestovar::board {

class LocalKeys {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kTypeAheadKeys = 128;
  // Keys dropped with no more than this between them are one burst, and get one beep.
  static constexpr std::chrono::milliseconds kBurstGap{250};
  // A lone Escape from the terminal is the Escape key once nothing followed it for this long.
  static constexpr std::chrono::milliseconds kEscapeTimeout{40};

  // `cp437_terminal`: the console types PC bytes, not UTF-8.
  explicit LocalKeys(bool cp437_terminal) : cp437_terminal_(cp437_terminal) {}

  // Decodes bytes read from `console` (which gets the beep of dropped keys).
  void Feed(std::string_view bytes, NodeConsole& console);
  // Ends a lone Escape once the escape wait is over.
  void FlushLoneEscape(NodeConsole& console);
  // `wait`, cut to what the escape wait has left while bytes are held as a sequence's start.
  std::chrono::microseconds CutWait(std::chrono::microseconds wait) const;

  bool empty() const { return typed_ahead_.empty(); }
  std::optional<std::uint16_t> Next() { return typed_ahead_.Pop(); }

 private:
  void QueueDecoded(NodeConsole& console);

  bool cp437_terminal_;
  KeyDecoder decoder_;
  KeyQueue<kTypeAheadKeys> typed_ahead_;        // decoded, not yet handed on
  std::optional<Clock::time_point> last_drop_;  // of a key typed ahead
  Clock::time_point escape_seen_{};
};

}  // namespace kestovar::board
