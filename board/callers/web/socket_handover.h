#pragma once
// A browser's connection handed from the process that read its request to the call that owns
// the link it asked for, over the call's Unix socket: the descriptor and the request's path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

// Gives `socket` (with `path`) to whoever listens on `unix_socket`; false when nobody does.
bool HandOverSocket(const std::filesystem::path& unix_socket, int socket, std::string_view path);

struct HandedSocket {
  int socket = -1;
  std::string path;
};

// Takes one handed-over socket from a connection accepted on the call's Unix socket.
std::optional<HandedSocket> TakeHandedSocket(int connection);

}  // namespace kestovar::board
