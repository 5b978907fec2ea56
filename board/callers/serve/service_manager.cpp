/*
 * Talks to the service manager through environment variables: one function sends a single datagram
 * to the socket named there, the other turns inherited descriptor numbers into listening sockets.
 * Notifying can be repeated, but collecting the sockets works once, since it removes the variables
 * describing them.
 */
#include "board/callers/serve/service_manager.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace kestovar::board {
namespace {

constexpr int kFirstHandedOver = 3;

// Takes the whole text as a non-negative decimal number: "3" gives 3, while an unset variable, "",
// "3x" and "-1" give nothing.
std::optional<long> Whole(const char* text) {
  if (text == nullptr) return std::nullopt;
  long value = 0;
  const auto end = text + std::strlen(text);
  const auto [stop, failure] = std::from_chars(text, end, value);
  if (failure != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

}  // namespace

bool NotifyServiceManager(std::string_view state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || (*path != '/' && *path != '@')) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
  const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sender < 0) return false;
  // The size leaves out the terminator, because in an abstract name a trailing zero would count as
  // part of the name.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const bool sent = sendto(sender, state.data(), state.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&address),
                           size) == static_cast<ssize_t>(state.size());
  close(sender);
  return sent;
}

std::vector<ListeningSocket> HandedOverSockets() {
  std::vector<ListeningSocket> sockets;
  const auto pid = Whole(std::getenv("LISTEN_PID"));
  const auto count = Whole(std::getenv("LISTEN_FDS"));
  const char* names = std::getenv("LISTEN_FDNAMES");
  std::string_view rest = names != nullptr ? names : "";
  if (pid && count && *pid == getpid()) {
    for (int fd = kFirstHandedOver; fd < kFirstHandedOver + *count; ++fd) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      // Names pair with descriptors by position: "web:ssh" with a count of 2 makes 3 the web
      // socket and 4 the SSH one. Once the names run out, neither flag is set.
      const auto colon = rest.find(':');
      const auto name = rest.substr(0, colon);
      sockets.push_back({fd, name == kSshName, name == kWebName});
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) unsetenv(name);
  return sockets;
}

}  // namespace kestovar::board
