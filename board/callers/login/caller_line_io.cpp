/*
 * Builds a line from a caller's bytes, one at a time. ReadLine adds what arrives to `pending_`
 * through Keep, and TakePending feeds it to Take until an Enter; what follows stays for the next
 * line. `escape_` also outlives a read, so a key's sequence may arrive in pieces. Typed text may
 * be a password, so buffers are wiped when done with.
 */
#include "board/callers/login/caller_line_io.h"

#include <algorithm>

#include "board/callers/login/secret.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEscape = '\x1b';
constexpr char kBackspace = '\x08';
constexpr char kDelete = '\x7f';
constexpr std::string_view kErase = "\b \b";
constexpr std::string_view kNewLine = "\r\n";

// Bytes from 0x80 up fail whether char is signed (negative) or not (above DEL).
bool Printable(char byte) {
  return byte >= ' ' && byte < kDelete;
}

}  // namespace

CallerLineIo::~CallerLineIo() {
  Wipe(pending_);
}

bool CallerLineIo::Take(char byte, std::string& line, std::size_t max_length, Echo echo,
                        std::string& echo_out) {
  // ESC [ ... final and ESC O final are keys the line has no use for; a lone Esc is dropped and
  // what follows it taken as usual.
  if (escape_ == Escape::kStarted) {
    // ESC [ A is dropped whole, while in ESC x the x goes on below as an ordinary byte.
    escape_ = (byte == '[' || byte == 'O') ? Escape::kSequence : Escape::kNone;
    if (escape_ == Escape::kSequence) return false;
  } else if (escape_ == Escape::kSequence) {
    if (byte >= '@' && byte <= '~') escape_ = Escape::kNone;
    return false;
  }
  if (byte == kEscape) {
    escape_ = Escape::kStarted;
  } else if (byte == '\r' || byte == '\n') {
    echo_out += kNewLine;
    return true;
  } else if (byte == kBackspace || byte == kDelete) {
    // Nothing is echoed for an empty line, or the erasing would eat into the prompt.
    if (line.empty()) return false;
    line.pop_back();
    if (echo == Echo::kShown) echo_out += kErase;
  } else if (Printable(byte) && line.size() < max_length) {
    line.push_back(byte);
    if (echo == Echo::kShown) echo_out.push_back(byte);
  }
  return false;
}

void CallerLineIo::Keep(std::string_view typed) {
  // With 500 bytes pending, 12 more fit. The min keeps the unsigned subtraction from wrapping.
  const std::size_t room = kTypedAheadLimit - std::min(pending_.size(), kTypedAheadLimit);
  pending_.append(typed.substr(0, room));
}

bool CallerLineIo::TakePending(std::string& line, std::size_t max_length, Echo echo) {
  std::string echo_out;
  std::size_t taken = 0;
  bool ended = false;
  while (taken < pending_.size() && !ended) {
    ended = Take(pending_[taken++], line, max_length, echo, echo_out);
  }
  // From "bob\rpw" the line gets "bob" and "pw" is kept, copied out before the wipe.
  std::string rest = pending_.substr(taken);
  Wipe(pending_);
  pending_ = std::move(rest);
  // A terminal that echoes for itself shows the line already (and its Enter).
  if (!echo_out.empty() && !console_.EchoesTyping()) console_.Write(echo_out);
  return ended;
}

LineRead CallerLineIo::ReadLine(std::size_t max_length, Echo echo, std::chrono::milliseconds idle) {
  LineRead read;
  auto deadline = Clock::now() + idle;
  std::size_t received = 0;
  // Pending bytes come first, so a line already typed ahead is returned even when `idle` is zero.
  while (!TakePending(read.text, max_length, echo)) {
    if (received > kFloodLimit) {
      Wipe(read.text);
      return {LineRead::End::kFlood, {}};
    }
    if (console_.AtEnd()) {
      Wipe(read.text);
      return {LineRead::End::kHungUp, {}};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Wipe(read.text);
      return {LineRead::End::kIdle, {}};
    }
    // A wait without input goes round again, where hanging up and the deadline are checked.
    if (!console_.WaitReadable(left)) continue;
    std::string typed = console_.ReadAvailable();
    if (typed.empty()) continue;
    // Any key keeps the prompt alive.
    deadline = Clock::now() + idle;
    received += typed.size();
    Keep(typed);
    Wipe(typed);
  }
  return read;
}

}  // namespace kestovar::board
