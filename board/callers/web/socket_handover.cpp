/*
 * Passes an open socket and its request's details to another process in one packet on a Unix
 * socket. HandOverSocket flattens the fields and sends them with the descriptor; TakeHandedSocket
 * receives both and splits the text in the same order. The sender still has to close its own
 * `handed.socket`, while the receiver owns the one it gets back.
 */
#include "board/callers/web/socket_handover.h"
#include "board/platform/descriptor_passing.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kestovar::board {
namespace {

// The packet: PATH \n LENGTH \n NAME \n EARLY-BYTES.
std::string Packet(const HandedSocket& handed) {
  // The early bytes go last because they may hold newlines; a newline in the path or name would
  // shift the fields after it.
  return handed.path + '\n' + std::to_string(handed.body_length) + '\n' + handed.file_name + '\n' +
         handed.early;
}

bool ReadPacket(std::string_view packet, HandedSocket& handed) {
  std::string_view fields[3];
  for (auto& field : fields) {
    const auto end = packet.find('\n');
    if (end == std::string_view::npos) return false;
    field = packet.substr(0, end);
    packet.remove_prefix(end + 1);
  }
  handed.path = fields[0];
  handed.body_length = std::strtoull(std::string(fields[1]).c_str(), nullptr, 10);
  handed.file_name = fields[2];
  handed.early = packet;
  return true;
}

}  // namespace

bool HandOverSocket(const std::filesystem::path& unix_socket, const HandedSocket& handed) {
  const std::string packet = Packet(handed);
  const std::string_view path = packet;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = unix_socket.string();
  // The name must leave room for its final NUL, copied below. The packet, early bytes included,
  // must fit the receiver's buffer of the same size.
  if (name.size() >= sizeof address.sun_path || path.size() > kHandOverLimit) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int channel = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (channel < 0) return false;
  bool given = connect(channel, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (given) {
    given = SendWithDescriptor(channel, path.data(), path.size(), handed.socket) ==
            static_cast<ssize_t>(path.size());
  }
  close(channel);
  return given;
}

std::optional<HandedSocket> TakeHandedSocket(int connection) {
  std::string packet(kHandOverLimit, '\0');
  const ReceivedMessage received = ReceiveWithDescriptor(connection, packet.data(), packet.size());
  if (received.fd < 0) return std::nullopt;
  HandedSocket handed;
  handed.socket = received.fd;
  // Cut to what arrived, or the buffer's NUL filling would end up in `early`.
  packet.resize(received.size > 0 ? static_cast<std::size_t>(received.size) : 0);
  if (received.size <= 0 || received.truncated || !ReadPacket(packet, handed)) {
    close(handed.socket);
    return std::nullopt;
  }
  return handed;
}

}  // namespace kestovar::board
