#pragma once
// A web connection over TLS, in the connection's own process. A TLS session cannot leave the
// process that holds it, yet the web code hands a download's connection to the call's process as
// a descriptor; so the session ends here. After the handshake (within a deadline, so that a
// silent or slow client does not hold the process), a thread relays bytes between the session and
// one end of a socket pair, and the web code gets the other end as it would the plain socket.
// The process stays until the relay ends, so that a connection handed to a call keeps its relay.
// A plain HTTP request gets a short 400 answer in plain text; anything else that is not TLS is
// closed unanswered.
#include <chrono>
#include <functional>
#include <string_view>

#include "board/callers/web/tls_context.h"

namespace kestovar::board {

inline constexpr std::chrono::milliseconds kTlsHandshakeWait{5000};
// How long the relay still tries to give the caller the board's last bytes once the board is done.
inline constexpr std::chrono::milliseconds kTlsFlushWait{10000};

inline constexpr std::string_view kPlainRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 46\r\nConnection: close\r\n\r\n"
    "This address speaks HTTPS only: use https://.\n";

// Serves `socket` (taken over) over TLS: `serve` runs the web code on its end of the socket pair
// (which it takes over too) once the handshake is done. The result is `serve`'s, or 0 when the
// handshake did not come about.
int ServeTlsConnection(int socket, const TlsContext& tls, const std::function<int(int)>& serve,
                       std::chrono::milliseconds handshake_wait = kTlsHandshakeWait);

}  // namespace kestovar::board
