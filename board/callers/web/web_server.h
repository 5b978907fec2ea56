#pragma once
// One browser's connection to the web way in, in a process of its own: HTTP/1.1 requests for the
// page and its files, each answered from memory, until the page opens the caller's socket
// (GET /socket, a WebSocket from the page's own origin). Then the process asks to start a call,
// which the call server admits as it admits a telnet one, and the connection becomes the
// caller's call, not logged in yet. Nothing but the page's files and the socket is served;
// request heads are bounded; a connection idle or slow past a few seconds is closed. A board
// that knows its names (WebHost) refuses a request for any other.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/callers/web/http_request.h"
#include "board/callers/web/socket_handover.h"
#include "board/callers/web/web_assets.h"
#include "board/callers/web/web_connection.h"
#include "board/system/web_host.h"

namespace kestovar::board {

struct WebSetup {
  const WebAssets* assets = nullptr;
  // The names the page is reached by; none: whatever Host the browser asked.
  std::vector<WebHost> hosts;
  // Asks the call server, when the page opens the socket, whether a call may start; false when
  // too many logins are under way (in all, or from the caller's address).
  std::function<bool()> start_call;
  // Runs the caller's call, from its login on; its result is the process's exit code.
  std::function<int(WebConnection& connection)> call;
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

// True when the request's Origin is the page's own: http:// or https:// and the Host it asked,
// and, when `hosts` names the board's, one of them.
bool IsSameOrigin(const HttpRequest& request, const std::vector<WebHost>& hosts = {});

}  // namespace kestovar::board
