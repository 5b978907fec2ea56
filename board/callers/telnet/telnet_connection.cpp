#include "board/callers/telnet/telnet_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace kestovar::board {
namespace {

constexpr std::size_t kReadPiece = 4096;
// The most one ReadAvailable takes off the socket; a caller who sends more waits in the socket
// (the next poll finds the rest), so that a flood never grows the node's memory.
constexpr std::size_t kReadLimit = 16 * kReadPiece;

// A wait of microseconds, as the node's empty polls ask for: poll's milliseconds would stretch
// each to a whole one.
timespec AsTimespec(std::chrono::microseconds timeout) {
  const auto micros = std::max<std::int64_t>(timeout.count(), 0);
  return timespec{static_cast<time_t>(micros / 1'000'000),
                  static_cast<long>(micros % 1'000'000) * 1000};
}

}  // namespace

TelnetConnection::TelnetConnection(int socket)
    : socket_(socket), channel_([this](std::string_view bytes) { WriteRaw(bytes); }) {
  fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
}

TelnetConnection::~TelnetConnection() {
  close(socket_);
}

bool TelnetConnection::WaitReadable(std::chrono::microseconds timeout) {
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

void TelnetConnection::WriteRaw(std::string_view bytes) {
  while (!bytes.empty() && !at_end_) {
    const ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    pollfd watched{socket_, POLLOUT, 0};
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        poll(&watched, 1, static_cast<int>(kWriteStall.count() * 1000)) > 0) {
      continue;
    }
    at_end_ = true;
  }
}

}  // namespace kestovar::board
