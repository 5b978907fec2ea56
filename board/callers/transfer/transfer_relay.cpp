#include "board/callers/transfer/transfer_relay.h"
#include "board/platform/socket_send.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace kestovar::board {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// The caller's bytes are read only while fewer than this wait for the program.
constexpr std::size_t kMostWaitingForProgram = 256 * 1024;
constexpr int kTickMilliseconds = 250;
// While the program streams, its output gathers this long in its pipe before the next read.
// A program writes a few kilobytes at a time, and each write to a pipe that the board waits on
// costs it a wake-up of the board: at full speed these cost the program more time than the data
// itself. A pause far shorter than a caller's round trip, and than the program takes to fill its
// pipe's 64 KB, lets it write on unhindered and the board read it in larger pieces.
constexpr auto kGather = std::chrono::microseconds(150);

// One read's room, left uninitialised: a transfer reads tens of thousands of pieces.
class Piece {
 public:
  // Reads what `fd` has into the room; false at its end or on an error (then empty).
  bool Read(int fd) {
    while (true) {
      const ssize_t got = read(fd, room_.get(), kPiece);
      if (got > 0) {
        size_ = static_cast<std::size_t>(got);
        return true;
      }
      size_ = 0;
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  std::string_view bytes() const { return {room_.get(), size_}; }

 private:
  std::unique_ptr<char[]> room_ = std::make_unique_for_overwrite<char[]>(kPiece);
  std::size_t size_ = 0;
};

// ZFIN as a hex header.
constexpr std::string_view kClosingHeader =
    "**\x18"
    "B08";
constexpr std::string_view kOverAndOut = "OO";
// ZMODEM's abort: eight CAN, then as many backspaces to wipe them off a terminal.
constexpr std::string_view kCancelSession = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";

// ZMODEM's abort from the other side: five CAN in a row. CAN is ZMODEM's escape byte, never
// twice in a row in anything else the protocol sends.
constexpr char kCan = '\x18';
constexpr int kCansToAbort = 5;

// Carries the run of CAN at the end of what came before (`run`) into `data`; true once a run
// reaches the abort.
bool AbortIn(int& run, std::string_view data) {
  for (const char byte : data) {
    run = byte == kCan ? run + 1 : 0;
    if (run >= kCansToAbort) return true;
  }
  return false;
}

// How many closing headers `data` completes, with what came before it (`carry`, kept short).
int ClosingHeaders(std::string& carry, std::string_view data) {
  carry += data;
  int found = 0;
  for (auto at = carry.find(kClosingHeader); at != std::string::npos;
       at = carry.find(kClosingHeader)) {
    ++found;
    carry.erase(0, at + kClosingHeader.size());
  }
  if (carry.size() >= kClosingHeader.size())
    carry.erase(0, carry.size() - kClosingHeader.size() + 1);
  return found;
}

// A receiving program that sends its closing header again after the board's program said its
// "OO" lost that (on a busy line it throws away what waits before it asks again): it would wait
// on and answer the board's next screen with more headers, whose CR reads as Enter. It gets its
// "OO" again and ends.
void AnswerClosingHeaders(CallerConnection& connection, std::string& carry,
                          std::string_view from_caller) {
  for (int n = ClosingHeaders(carry, from_caller); n > 0; --n) connection.Write(kOverAndOut);
}

// The caller's program may still be saying its last words once the board's ended (a closing
// header, its "OO"): they are no keys for the board. Dropped until the line is quiet; a closing
// header among them is answered.
void DropProtocolTail(CallerConnection& connection, std::string& carry) {
  constexpr auto kQuiet = std::chrono::milliseconds(300);
  constexpr auto kLongest = std::chrono::seconds(2);
  const auto deadline = std::chrono::steady_clock::now() + kLongest;
  while (!connection.AtEnd() && std::chrono::steady_clock::now() < deadline &&
         connection.WaitReadable(kQuiet)) {
    AnswerClosingHeaders(connection, carry, connection.ReadAvailable());
  }
}

}  // namespace

BinaryTransferMode::BinaryTransferMode(CallerConnection& connection, std::string& early_data)
    : connection_(connection), was_raw_(connection.raw()) {
  if (!was_raw_) connection_.SetRaw(true, early_data);
}

BinaryTransferMode::~BinaryTransferMode() {
  std::string dropped;  // nothing is read on the way out of raw mode
  if (!was_raw_) connection_.SetRaw(false, dropped);
}

RelayOutcome RelayTransfer(CallerConnection& connection, ChildProcess& child,
                           const RelayHooks& hooks) {
  RelayOutcome outcome;
  std::string to_program;
  BinaryTransferMode mode(connection, to_program);
  to_program.insert(0, hooks.typed_ahead);
  outcome.from_caller = to_program.size();
  Piece piece;
  bool output_open = true;
  bool errors_open = true;
  bool stopped = false;
  bool said_over_and_out = false;  // the board's program ended its session as the sender
  std::string carry;
  int cans = 0;            // CAN in a row from the caller
  bool streaming = false;  // the program's last read brought data
  outcome.caller_cancelled = AbortIn(cans, to_program);
  while (!connection.AtEnd() && !outcome.caller_cancelled) {
    if (hooks.stop && hooks.stop()) {
      stopped = true;
      break;
    }
    if (!output_open && !errors_open) break;
    if (!output_open && child.Ended()) break;
    std::array<pollfd, 4> watched{};
    std::size_t count = 0;
    const auto watch = [&](int fd, short events) { watched[count++] = {fd, events, 0}; };
    watch(connection.ReadableFd(), to_program.size() < kMostWaitingForProgram ? POLLIN : 0);
    if (output_open) watch(child.output(), POLLIN);
    if (errors_open) watch(child.errors(), POLLIN);
    if (!to_program.empty() && child.input() >= 0) watch(child.input(), POLLOUT);
    if (streaming) std::this_thread::sleep_for(kGather);
    if (poll(watched.data(), count, kTickMilliseconds) < 0 && errno != EINTR) break;
    streaming = false;
    for (std::size_t i = 0; i < count; ++i) {
      const pollfd& entry = watched[i];
      if (entry.revents == 0) continue;
      if (entry.fd == connection.ReadableFd()) {
        const std::string data = connection.ReadAvailable();
        outcome.from_caller += data.size();
        to_program += data;
        if (said_over_and_out) AnswerClosingHeaders(connection, carry, data);
        if (AbortIn(cans, data)) outcome.caller_cancelled = true;
      } else if (entry.fd == child.output()) {
        output_open = piece.Read(child.output());
        const std::string_view bytes = piece.bytes();
        connection.Write(bytes);
        if (!bytes.empty()) said_over_and_out = bytes.ends_with(kOverAndOut);
        outcome.to_caller += bytes.size();
        // A full piece: more is waiting already.
        streaming = !bytes.empty() && bytes.size() < kPiece;
        if (!output_open) child.CloseOutput();
      } else if (entry.fd == child.errors()) {
        errors_open = piece.Read(child.errors());
        if (hooks.errors && !piece.bytes().empty()) hooks.errors(piece.bytes());
        if (!errors_open) child.CloseErrors();
      }
    }
    if (!to_program.empty() && child.input() >= 0 && !SendSome(child.input(), to_program)) {
      child.CloseInput();
      to_program.clear();
    }
    if (hooks.progress) hooks.progress(outcome.to_caller, outcome.from_caller);
  }
  outcome.caller_dropped = connection.AtEnd();
  const bool cut = outcome.caller_dropped || stopped || outcome.caller_cancelled;
  const int status = cut ? child.KillAndReap() : child.Reap();
  outcome.exited_cleanly = !cut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // A program stopped by a signal (a file past its size limit) could not cancel the session
  // itself: the caller's program is told, so that it does not wait on it.
  if (!cut && WIFSIGNALED(status)) connection.Write(kCancelSession);
  if (!outcome.caller_dropped) DropProtocolTail(connection, carry);
  // The group is gone: what it wrote last on its standard error is all there.
  while (errors_open && child.errors() >= 0) {
    errors_open = piece.Read(child.errors()) && !piece.bytes().empty();
    if (hooks.errors && !piece.bytes().empty()) hooks.errors(piece.bytes());
  }
  return outcome;
}

}  // namespace kestovar::board
