#pragma once
// The digest the server answers a WebSocket opening with: SHA-1 over the client's key and the
// protocol's fixed GUID, in base64.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestovar::board {

std::array<std::uint8_t, 20> Sha1(std::string_view bytes);
std::string Base64(std::string_view bytes);
// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
std::string WebSocketAccept(std::string_view key);
// A key is the base64 of 16 bytes: 24 characters ending in "==".
bool IsWebSocketKey(std::string_view key);

}  // namespace kestovar::board
