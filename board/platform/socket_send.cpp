/*
 * Repeats send until the bytes are gone or the descriptor takes no more; MSG_NOSIGNAL makes a
 * closed peer an error instead of SIGPIPE. SendAll waits for room, while SendSome returns at once.
 */
#include "board/platform/socket_send.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace kestovar::board {

bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds stall) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    pollfd watched{fd, POLLOUT, 0};
    // A poll that wakes for an error also goes round again, and the next send reports it.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        poll(&watched, 1, static_cast<int>(stall.count())) > 0) {
      continue;
    }
    return false;
  }
  return true;
}

bool SendSome(int fd, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t put = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      pending.erase(0, static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A full socket is no failure: true may leave bytes in `pending`.
    return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

}  // namespace kestovar::board
