/*
 * Passes a call's bytes between a non-blocking socket and the telnet channel. What ReadAvailable
 * receives goes through the channel, which returns the data for the node; Write hands data to the
 * channel, whose output comes back through WriteRaw to the socket. A closed connection, a failed
 * read or a failed send sets at_end_, which is never cleared: from then on reads return nothing
 * and output is dropped.
 */
#include "board/callers/telnet/telnet_connection.h"
#include "board/platform/kernel_time.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "board/callers/connection/socket_peer.h"
#include "board/callers/telnet/caller_greeting.h"
#include "board/platform/socket_send.h"

namespace kestovar::board {
namespace {

constexpr std::size_t kReadPiece = 4096;
// The most one ReadAvailable takes off the socket; a caller who sends more waits in the socket
// (the next poll finds the rest), so that a flood never grows the node's memory.
constexpr std::size_t kReadLimit = 16 * kReadPiece;

}  // namespace

TelnetConnection::TelnetConnection(int socket)
    : socket_(socket), channel_([this](std::string_view bytes) { WriteRaw(bytes); }) {
  // ReadAvailable calls recv until the socket is empty; on a blocking socket that last call would
  // hang.
  fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
}

TelnetConnection::~TelnetConnection() {
  close(socket_);
}

bool TelnetConnection::WaitReadable(std::chrono::microseconds timeout) {
  // An ended connection counts as readable, so that a waiting loop goes on to AtEnd instead of
  // sleeping out its timeout.
  if (at_end_) return true;
  pollfd watched{socket_, POLLIN, 0};
  const timespec wait = AsTimespec(timeout);
  return ppoll(&watched, 1, &wait, nullptr) > 0;
}

std::string TelnetConnection::ReadAvailable() {
  std::string data;
  std::array<char, kReadPiece> piece{};
  for (std::size_t taken = 0; !at_end_ && taken < kReadLimit;) {
    const ssize_t got = recv(socket_, piece.data(), piece.size(), 0);
    if (got > 0) {
      data += channel_.Receive({piece.data(), static_cast<std::size_t>(got)});
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    at_end_ = true;  // the caller hung up, or the connection failed
  }
  return data;
}

void TelnetConnection::Write(std::string_view bytes) {
  channel_.Send(bytes);
}

CallerGreeting TelnetConnection::Greet(const GreetingWaits& waits) {
  return GreetCaller(*this, waits);
}

void TelnetConnection::SetRaw(bool on, std::string& early_data) {
  // Taken before any request goes out: if BINARY already held both ways, asked_binary_ stays false
  // and leaving raw mode keeps it.
  const bool binary = channel_.binary_from_caller() && channel_.binary_to_caller();
  if (!on) {
    if (asked_binary_ && !at_end_) channel_.NegotiateBinary(false);
    asked_binary_ = false;
    channel_.SetRawData(false);
    return;
  }
  channel_.SetRawData(true);
  if (binary) return;
  asked_binary_ = true;
  channel_.NegotiateBinary(true);
  // One fixed deadline, so a caller who keeps sending cannot stretch the wait. Answers are seen
  // only by reading, and data read along with them goes into early_data rather than being lost.
  const auto deadline = std::chrono::steady_clock::now() + kBinaryAnswerWait;
  while (!(channel_.binary_from_caller() && channel_.binary_to_caller()) && !at_end_) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (WaitReadable(left)) early_data += ReadAvailable();
  }
}

std::string TelnetConnection::PeerAddress() const {
  return SocketPeerAddress(socket_);
}

void TelnetConnection::HangUp() {
  shutdown(socket_, SHUT_RDWR);
  at_end_ = true;
}

void TelnetConnection::WriteRaw(std::string_view bytes) {
  if (!at_end_ && !SendAll(socket_, bytes, kWriteStall)) at_end_ = true;
}

}  // namespace kestovar::board
