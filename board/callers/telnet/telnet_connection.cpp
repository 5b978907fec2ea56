#include "board/callers/telnet/telnet_connection.h"
#include "board/platform/timespec.h"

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
  while (!at_end_) {
    const ssize_t got = recv(socket_, piece.data(), piece.size(), 0);
    if (got > 0) {
      data += channel_.Receive({piece.data(), static_cast<std::size_t>(got)});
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
