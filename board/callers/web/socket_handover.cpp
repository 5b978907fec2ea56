#include "board/callers/web/socket_handover.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace kestovar::board {
namespace {

constexpr std::size_t kPathLimit = 512;

}  // namespace

bool HandOverSocket(const std::filesystem::path& unix_socket, int socket, std::string_view path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = unix_socket.string();
  if (name.size() >= sizeof address.sun_path || path.size() > kPathLimit) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int channel = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (channel < 0) return false;
  bool given = connect(channel, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (given) {
    iovec data{const_cast<char*>(path.data()), path.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &socket, sizeof socket);
    given = sendmsg(channel, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(path.size());
  }
  close(channel);
  return given;
}

std::optional<HandedSocket> TakeHandedSocket(int connection) {
  std::array<char, kPathLimit> path{};
  iovec data{path.data(), path.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  const ssize_t got = recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (got <= 0 || header == nullptr || header->cmsg_level != SOL_SOCKET ||
      header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof(int))) {
    return std::nullopt;
  }
  HandedSocket handed;
  std::memcpy(&handed.socket, CMSG_DATA(header), sizeof handed.socket);
  handed.path.assign(path.data(), static_cast<std::size_t>(got));
  return handed;
}

}  // namespace kestovar::board
