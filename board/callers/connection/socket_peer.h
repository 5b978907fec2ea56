#pragma once
// The address and port at the other end of a connected socket, as the logs show it.
#include <string>

namespace kestovar::board {

// "203.0.113.5:51234", "[2001:db8::1]:51234"; empty when the socket has no such peer.
std::string SocketPeerAddress(int socket);

}  // namespace kestovar::board
