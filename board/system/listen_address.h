#pragma once
// A way in's address, "HOST:PORT" as BOARD.CFG's Listen lines and serve's --listen write it.
// An address is always written whole: a bare port or ":PORT" would leave unsaid whether every
// interface is meant, so they are refused. An IPv6 address goes in brackets, "[::1]:2424".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

struct ListenAddress {
  std::string host = "127.0.0.1";  // a numeric address or a host name, without brackets
  std::uint16_t port = 2323;
};

// The forms accepted, for messages.
inline constexpr std::string_view kListenForms =
    "HOST:PORT, such as 127.0.0.1:2323, 0.0.0.0:23, [::1]:2424 or localhost:2323";

// Parses "ADDR:PORT", "[IPv6]:PORT" or "NAME:PORT"; nullopt and a message otherwise.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);

// The address as it is written: "127.0.0.1:23", "[::1]:2424".
std::string ShownAddress(std::string_view host, std::uint16_t port);
inline std::string ShownAddress(const ListenAddress& address) {
  return ShownAddress(address.host, address.port);
}

}  // namespace kestovar::board
