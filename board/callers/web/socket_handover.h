#pragma once
// A browser's connection handed from the process that read its request to the call that owns
// the link it asked for, over the call's Unix socket (one packet): the descriptor, the request's
// path, and for an upload its body's length, the file's name and the body's first bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

struct HandedSocket {
  int socket = -1;
  std::string path;
  std::uint64_t body_length = 0;
  std::string file_name;  // as the page sent it (percent-encoded UTF-8)
  std::string early;      // the body's bytes read with the request's head
};

// The most the packet carries besides the body's first bytes.
inline constexpr std::size_t kHandOverLimit = 24576;

// Gives `handed.socket` (with the rest) to whoever listens on `unix_socket`; false when nobody
// does.
bool HandOverSocket(const std::filesystem::path& unix_socket, const HandedSocket& handed);

// Takes one handed-over socket from a connection accepted on the call's Unix socket.
std::optional<HandedSocket> TakeHandedSocket(int connection);

}  // namespace kestovar::board
