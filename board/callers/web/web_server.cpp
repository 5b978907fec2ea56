/*
 * Serves one browser connection: the page's own files, the WebSocket that becomes a call, and the
 * requests for file links. ServeWebConnection reads one request after another into `received`,
 * which keeps any bytes that came after a head for whoever needs them next. The socket path goes
 * to OpenCall, which runs the call on this connection; a link goes through LinkRequest to the call
 * that offered it; other paths are looked up among the assets. A refusal ends the loop, since an
 * unread body would otherwise be taken for the next request.
 */
#include "board/callers/web/web_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "board/callers/web/web_files.h"
#include "board/callers/web/web_handshake.h"
#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/platform/socket_send.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::pair<int, int> kDefaultSize{80, 25};
constexpr std::string_view kBusy = "The board is busy. Please call again later.\r\n";

// An answer to the browser: all of it, unless the browser is gone or takes nothing for a while.
void Send(int socket, std::string_view bytes) {
  constexpr std::chrono::seconds kStall{10};
  SendAll(socket, bytes, kStall);
}

// `extra` holds whole header lines, each with its own line end, because it is put in as it stands.
// For a HEAD the body is left out but Content-Length still gives its size, as HTTP allows.
std::string Answer(std::string_view status, std::string_view content_type, std::string_view body,
                   bool keep_open, bool head_only = false, std::string_view extra = "") {
  std::string answer = "HTTP/1.1 " + std::string(status) + "\r\n";
  answer += "Content-Type: " + std::string(content_type) + "\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  answer += "Content-Security-Policy: " + std::string(kContentSecurityPolicy) + "\r\n";
  answer +=
      "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\nCache-Control: no-cache\r\n";
  answer += extra;
  answer += keep_open ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!head_only) answer += body;
  return answer;
}

std::string Refusal(std::string_view status, std::string_view text, std::string_view extra = "") {
  // The line end is added before Answer counts the body, so that Content-Length includes it.
  return Answer(status, "text/plain; charset=utf-8", std::string(text) + "\n", false, false, extra);
}

// Reads until a whole request head is at the start of `received`, the wait is over, or the
// browser closes.
HeadParse ReadHead(int socket, std::string& received, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    // Parsing comes before waiting: a browser may send several requests at once, and the next head
    // may already be in `received`. Waiting first would stall on a request that is already here.
    HeadParse parse = ParseRequestHead(received);
    if (parse.status != HeadStatus::kIncomplete) return parse;
    // The deadline covers the whole head, so sending it a byte at a time does not gain a browser
    // more time.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd watched{socket, POLLIN, 0};
    if (left <= 0 || poll(&watched, 1, static_cast<int>(left)) <= 0) return parse;
    std::array<char, 4096> piece{};
    const ssize_t got = recv(socket, piece.data(), piece.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return parse;
    received.append(piece.data(), static_cast<std::size_t>(got));
  }
}

// The first pair with this name decides. For "cols", "cols=132" gives 132; "cols=5" is below the
// low bound of 10 and "cols=132x" has a character left over, so both give nothing and PageSize
// uses its default. "colsize=90" is passed over, as no '=' follows the name.
std::optional<int> QueryNumber(std::string_view query, std::string_view name, int low, int high) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      const std::string_view digits = pair.substr(name.size() + 1);
      int value = 0;
      const auto [end, failure] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (failure == std::errc() && end == digits.data() + digits.size() && value >= low &&
          value <= high) {
        return value;
      }
      return std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::pair<int, int> PageSize(const HttpRequest& request) {
  return {QueryNumber(request.query, "cols", 10, 500).value_or(kDefaultSize.first),
          QueryNumber(request.query, "rows", 4, 300).value_or(kDefaultSize.second)};
}

// Any Transfer-Encoding counts as a body, and so does any length not written exactly "0".
bool HasBody(const HttpRequest& request) {
  const std::string length = request.Header("content-length");
  return !request.Header("transfer-encoding").empty() || (!length.empty() && length != "0");
}

// A download's GET or an upload's POST (with its length and the file's name), for the call that
// offered the link; nothing when the request is not one (it was answered).
std::optional<HandedSocket> LinkRequest(int socket, const HttpRequest& request,
                                        const std::string& received) {
  HandedSocket handed;
  handed.socket = socket;
  handed.path = request.path;
  const bool upload = request.path.rfind("/upload/", 0) == 0;
  if (!upload && request.method == "GET" && !HasBody(request)) return handed;
  const std::string length = request.Header("content-length");
  // At most 12 digits, so the value is no more than 999999999999 and stoull below can neither
  // overflow nor throw.
  const bool counted = !length.empty() && length.size() <= 12 &&
                       std::all_of(length.begin(), length.end(), [](char c) {
                         return std::isdigit(static_cast<unsigned char>(c)) != 0;
                       });
  // A body with a Transfer-Encoding is refused even when it has a length: its framing would be
  // written into the file as if it were data.
  if (!upload || request.method != "POST" || !counted ||
      !request.Header("transfer-encoding").empty()) {
    Send(socket, Refusal("400 Bad Request",
                         "A download is a GET; an upload a POST with its "
                         "length and X-File-Name."));
    return std::nullopt;
  }
  handed.body_length = std::stoull(length);
  handed.file_name = request.Header("x-file-name");
  // Whatever was read past the head is the start of the body. The call cannot read it from the
  // socket again, so it has to travel with the descriptor.
  handed.early = received;
  return handed;
}

int OpenCall(int socket, std::string received, const HttpRequest& request, const WebSetup& setup) {
  const std::string key = request.Header("sec-websocket-key");
  if (request.method != "GET" || !request.HeaderHasToken("upgrade", "websocket") ||
      !request.HeaderHasToken("connection", "upgrade") || !IsWebSocketKey(key)) {
    Send(socket, Refusal("400 Bad Request", "This address takes the board's WebSocket only."));
    return 1;
  }
  if (request.Header("sec-websocket-version") != "13") {
    Send(socket, Refusal("426 Upgrade Required", "WebSocket version 13 only.",
                         "Sec-WebSocket-Version: 13\r\n"));
    return 1;
  }
  // Browsers let any page open a WebSocket to any host and send the page's origin along, so the
  // server itself has to turn other pages away.
  if (!IsSameOrigin(request, setup.hosts)) {
    setup.log("A web caller's socket was refused: origin \"" +
              QuotedForTerminal(request.Header("origin")) + "\" is not the page's own");
    Send(socket, Refusal("403 Forbidden", "The board's socket is for the board's own page."));
    return 1;
  }
  // Asked only after the request has passed the checks, so a refused one never starts a call. The
  // 101 goes out whatever the answer, because the busy text can reach the page's terminal only
  // over an open WebSocket.
  const bool admitted = setup.start_call();
  Send(socket,
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: " +
           WebSocketAccept(key) + "\r\n\r\n");
  if (!admitted) {
    // Told on the page's terminal, as a telnet caller is.
    WebConnection turned_away(socket, {}, kDefaultSize);
    turned_away.Write(kBusy);
    turned_away.HangUp();
    return 0;
  }
  WebConnection connection(socket, std::move(received), PageSize(request));
  const int result = setup.call(connection);
  connection.HangUp();
  return result;
}

}  // namespace

bool IsSameOrigin(const HttpRequest& request, const std::vector<WebHost>& hosts) {
  const std::string origin = request.Header("origin");
  const std::string host = request.Header("host");
  // A request without an Origin is refused too, so a client other than a browser has to send a
  // matching one.
  if (host.empty() || origin.empty()) return false;
  // With a list of hosts the origin must be one of them, with 80 or 443 passed as the port that
  // goes with its scheme. Without a list it must be the request's own Host after either scheme,
  // port included: a Host of "bbs:8080" does not match an origin that ends in "bbs".
  if (!hosts.empty()) {
    for (const auto& [scheme, port] : {std::pair{"http://", 80}, std::pair{"https://", 443}}) {
      const std::string_view prefix(scheme);
      if (origin.size() > prefix.size() && EqualsNoCase(origin.substr(0, prefix.size()), prefix) &&
          IsOneOfWebHosts(std::string_view(origin).substr(prefix.size()), hosts,
                          static_cast<std::uint16_t>(port))) {
        return true;
      }
    }
    return false;
  }
  return EqualsNoCase(origin, "http://" + host) || EqualsNoCase(origin, "https://" + host);
}

int ServeWebConnection(int socket, const WebSetup& setup) {
  std::string received;
  for (int served = 0; served < setup.requests_per_connection; ++served) {
    const HeadParse parse = ReadHead(socket, received, setup.request_wait);
    if (parse.status == HeadStatus::kTooLarge) {
      Send(socket, Refusal("431 Request Header Fields Too Large", "The request is too large."));
      break;
    }
    if (parse.status == HeadStatus::kMalformed) {
      Send(socket, Refusal("400 Bad Request", "The request is not one this board reads."));
      break;
    }
    // Still incomplete: the browser closed or sent no whole head in time, so the connection is
    // closed without an answer.
    if (parse.status != HeadStatus::kDone) break;
    const HttpRequest& request = parse.request;
    // From here `received` starts right after the head: with the next request, the first WebSocket
    // bytes or an upload's body.
    received.erase(0, parse.length);
    if (!setup.hosts.empty() && !IsOneOfWebHosts(request.Header("host"), setup.hosts)) {
      Send(socket, Refusal("421 Misdirected Request", "This board does not answer to that name."));
      break;
    }
    if (request.path == kSocketPath) {
      // The socket takes the connection over, with whatever came after the request.
      return OpenCall(socket, std::move(received), request, setup);
    }
    if (LinkNode(request.path)) {
      const auto handed = LinkRequest(socket, request, received);
      if (!handed) break;
      // A client that waits to be asked for the body (curl does, for a large one).
      if (handed->body_length > 0 && handed->early.empty() &&
          request.HeaderHasToken("expect", "100-continue")) {
        Send(socket, "HTTP/1.1 100 Continue\r\n\r\n");
      }
      // Without a hand_over, or when it returns false, this process still has the connection and
      // answers the 404 itself.
      if (setup.hand_over && setup.hand_over(*handed)) {
        close(socket);  // the call has it now: no shutdown, which would end it for the call too
        return 0;
      }
      Send(socket, Refusal("404 Not Found", "This link is no longer any good."));
      break;
    }
    if (request.method != "GET" && request.method != "HEAD") {
      Send(socket, Refusal("405 Method Not Allowed", "GET only.", "Allow: GET, HEAD\r\n"));
      break;
    }
    if (HasBody(request)) {
      Send(socket, Refusal("413 Content Too Large", "This board takes no request bodies."));
      break;
    }
    // An HTTP/1.1 connection stays open unless the browser asks to close it; with any other
    // version it is closed after one answer.
    const bool keep_open =
        request.version == "HTTP/1.1" && !request.HeaderHasToken("connection", "close");
    const WebAsset* asset = setup.assets->Find(request.path);
    if (asset == nullptr) {
      Send(socket, Answer("404 Not Found", "text/plain; charset=utf-8", "Not found.\n", keep_open,
                          request.method == "HEAD"));
    } else {
      Send(socket,
           Answer("200 OK", asset->content_type, asset->body, keep_open, request.method == "HEAD"));
    }
    if (!keep_open) break;
  }
  // Reached by each way out of the loop, including the limit on requests. The call and hand-over
  // paths return earlier, so this shutdown does not touch a connection a call is using.
  shutdown(socket, SHUT_WR);
  close(socket);
  return 0;
}

}  // namespace kestovar::board
