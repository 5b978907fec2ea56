#include "board/callers/spy/spy_console.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "board/callers/spy/spy_protocol.h"
#include "board/platform/kernel_time.h"

namespace kestovar::board {

bool SpyConsole::WaitReadable(std::chrono::microseconds timeout) {
  if (at_end_) return true;
  const timespec wait = AsTimespec(timeout);
  pollfd watched{socket_.get(), POLLIN, 0};
  return ppoll(&watched, 1, &wait, nullptr) > 0;
}

std::string SpyConsole::ReadAvailable() {
  std::string keys;
  std::array<char, kSpyRecordLimit> record{};
  while (!at_end_) {
    const ssize_t got = recv(socket_.get(), record.data(), record.size(), 0);
    if (got > 0) {
      Take({record.data(), static_cast<std::size_t>(got)}, keys);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    at_end_ = true;  // the spy went away
  }
  return keys;
}

// A record of keys adds them; a new size is taken; anything else is not a spy's: it goes.
void SpyConsole::Take(std::string_view record, std::string& keys) {
  const char kind = record.front();
  record.remove_prefix(1);
  if (kind == kSpyKeys) {
    keys += record;
  } else if (const auto size = kind == kSpyWindow ? ParseSpySize(record) : std::nullopt) {
    size_ = *size;
    ++size_reports_;
  } else {
    at_end_ = true;
  }
}

void SpyConsole::Write(std::string_view bytes) {
  while (!bytes.empty() && !at_end_ && !behind_) {
    const std::size_t piece = std::min(bytes.size(), kSpyRecordLimit);
    const ssize_t sent = send(socket_.get(), bytes.data(), piece, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      behind_ = true;  // the rest is dropped; the screen is drawn whole once there is room
    } else {
      at_end_ = true;
    }
  }
}

// Asked before each render: a spy that fell behind and has room again gets everything drawn.
std::uint64_t SpyConsole::size_reports() const {
  pollfd watched{socket_.get(), POLLOUT, 0};
  if (behind_ && poll(&watched, 1, 0) > 0 && (watched.revents & POLLOUT) != 0) {
    behind_ = false;
    ++size_reports_;
  }
  return size_reports_;
}

}  // namespace kestovar::board
