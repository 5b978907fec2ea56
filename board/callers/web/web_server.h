#pragma once
// One browser's connection to the web way in, in a process of its own: HTTP/1.1 requests for the
// page and its files, each answered from memory, until the page opens the caller's socket
// (GET /socket, a WebSocket from the page's own origin). Then the process claims a node and the
// connection becomes the caller's call. Nothing but the page's files and the socket is served;
// request heads are bounded; a connection idle or slow past a few seconds is closed.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <optional>
#include "board/callers/web/http_request.h"
#include "board/callers/web/socket_handover.h"
#include "board/callers/web/web_assets.h"
#include "board/callers/web/web_connection.h"

namespace kestovar::board {

struct WebSetup {
  const WebAssets* assets = nullptr;
  // Asks the call server for a node when the page opens the socket; nothing when all are busy.
  std::function<std::optional<int>()> claim_node;
  // Runs the caller's call on its node; its result is the process's exit code.
  std::function<int(WebConnection& connection, int node)> call;
  // Gives a download or upload link's connection to the call that offered the link; false when
  // no call takes it.
  std::function<bool(const HandedSocket&)> hand_over;
  std::function<void(std::string_view)> log = [](std::string_view) {};
  // How long a request's head may take to arrive (the first, and each after it).
  std::chrono::milliseconds request_wait{10000};
  int requests_per_connection = 100;
};

inline constexpr std::string_view kSocketPath = "/socket";
// What every answer carries: the page may run only its own scripts, talk only to its own server,
// and not be framed.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; font-src 'self'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// Serves the connection on `socket` (taken over); the process's exit code.
int ServeWebConnection(int socket, const WebSetup& setup);

// True when the request's Origin is the page's own: http:// or https:// and the Host it asked.
bool IsSameOrigin(const HttpRequest& request);

}  // namespace kestovar::board
