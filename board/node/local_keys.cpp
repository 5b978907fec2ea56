#include "board/node/local_keys.h"

#include <algorithm>

#include "board/charset/text.h"

namespace kestovar::board {

using std::chrono::microseconds;

void LocalKeys::Feed(std::string_view bytes, NodeConsole& console) {
  // A terminal that takes PC bytes also types them: they reach the key decoder, which reads
  // UTF-8, as the characters they stand for.
  if (cp437_terminal_) {
    decoder_.Feed(Cp437ToUtf8(bytes));
  } else {
    decoder_.Feed(bytes);
  }
  escape_seen_ = Clock::now();
  QueueDecoded(console);
}

void LocalKeys::FlushLoneEscape(NodeConsole& console) {
  if (decoder_.PendingEscape() && Clock::now() - escape_seen_ >= kEscapeTimeout) {
    decoder_.Flush();
    QueueDecoded(console);
  }
}

microseconds LocalKeys::CutWait(microseconds wait) const {
  if (!decoder_.PendingEscape()) return wait;
  const auto left = std::chrono::ceil<microseconds>(escape_seen_ + kEscapeTimeout - Clock::now());
  return std::clamp(left, microseconds(0), wait);
}

// Moves the keys decoded so far into the type-ahead queue. Those that find it full are dropped,
// and the node never waits for room; the terminal beeps once a burst of dropped keys (a paste,
// a key held down), not once a key.
void LocalKeys::QueueDecoded(NodeConsole& console) {
  bool dropped = false;
  while (const auto key = decoder_.Next()) {
    if (!typed_ahead_.Push(*key)) dropped = true;
  }
  if (!dropped) return;
  const auto now = Clock::now();
  if (!last_drop_ || now - *last_drop_ > kBurstGap) console.Write("\a");
  last_drop_ = now;
}

}  // namespace kestovar::board
