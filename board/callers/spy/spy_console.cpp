#include "board/callers/spy/spy_console.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "board/callers/spy/spy_protocol.h"
#include "board/platform/timespec.h"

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
  while (!bytes.empty() && !at_end_) {
    const std::size_t piece = std::min(bytes.size(), kSpyRecordLimit);
    const ssize_t sent = send(socket_.get(), bytes.data(), piece, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    pollfd watched{socket_.get(), POLLOUT, 0};
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        poll(&watched, 1, static_cast<int>(kWriteStall.count() * 1000)) > 0) {
      continue;
    }
    at_end_ = true;
  }
}

}  // namespace kestovar::board
