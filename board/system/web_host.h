#pragma once
// The names a board's web page is reached by, "WebHost = board.example.org" lines of BOARD.CFG
// (with a port or without: any port). A browser names the host it asked in every request (Host)
// and the page's own in its socket's Origin; a page of another site that a name of its own
// resolves to this board's address (DNS rebinding) names that other name, so a board that knows
// its names refuses it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

struct WebHost {
  std::string name;                   // lower case; an IPv6 address in brackets, "[::1]"
  std::optional<std::uint16_t> port;  // none: any
};

// "name", "name:port", "1.2.3.4[:port]", "[v6][:port]"; nothing for anything else.
std::optional<WebHost> ParseWebHost(std::string_view text);

// Whether `authority` (a Host header's value, or an origin without its scheme) is one of
// `hosts`. An authority without a port has the scheme's: `default_port`, or, unknown (a Host
// header behind a proxy may have come over either), 80 or 443.
bool IsOneOfWebHosts(std::string_view authority, const std::vector<WebHost>& hosts,
                     std::optional<std::uint16_t> default_port = std::nullopt);

// A WebHost as it is written.
std::string ShownWebHost(const WebHost& host);

}  // namespace kestovar::board
