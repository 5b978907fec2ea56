/*
 * Turns the text of a host, with or without a port, into a comparable form and matches a request's
 * authority against a list of such hosts. Parsing lowers the case, drops one final dot and refuses
 * whatever doesn't fit, so matching can compare names as plain strings. The authority goes through
 * the same parser as a host text does, and one that doesn't parse matches nothing. No state is
 * kept between calls.
 */
#include "board/system/web_host.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kestovar::board {
namespace {

constexpr std::size_t kMaxName = 253;

bool IsNameCharacter(char c) {
  // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

bool IsIpv6Character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

std::optional<std::uint16_t> PortOf(std::string_view digits) {
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must use up all the digits, so "80x" fails, as do "0", "65536" and a signed "+80".
  if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size() ||
      value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

std::optional<WebHost> ParseWebHost(std::string_view text) {
  std::string_view name = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // The shortest form let through is "[::]", whose bracket closes at index 3. Only the
    // characters inside are checked, not that they make up a valid address.
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    name = text.substr(0, close + 1);
    const std::string_view inside = text.substr(1, close - 1);
    if (!std::all_of(inside.begin(), inside.end(), IsIpv6Character)) return std::nullopt;
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
    if (!rest.empty() && port.empty()) return std::nullopt;
  } else {
    // The first colon splits, so an IPv6 address without brackets fails: "::1" leaves an empty
    // name.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
      name = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    // A name is labels of letters, digits and hyphens; a final dot names the same host.
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > kMaxName || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string_view::npos ||
        !std::all_of(name.begin(), name.end(), IsNameCharacter)) {
      return std::nullopt;
    }
  }
  WebHost host{Lower(name), std::nullopt};
  // An empty port here means none was written; a bad one refuses the whole text.
  if (!port.empty() && !(host.port = PortOf(port))) return std::nullopt;
  return host;
}

bool IsOneOfWebHosts(std::string_view authority, const std::vector<WebHost>& hosts,
                     std::optional<std::uint16_t> default_port) {
  const auto asked = ParseWebHost(authority);
  if (!asked) return false;
  return std::any_of(hosts.begin(), hosts.end(), [&](const WebHost& host) {
    if (host.name != asked->name) return false;
    if (!host.port || host.port == asked->port) return true;
    // Both ports are given and differ, so the scheme's default has no say.
    if (asked->port) return false;
    // With no default, a listed port 443 matches an authority without a port, but 8080 doesn't.
    return default_port ? *host.port == *default_port : *host.port == 80 || *host.port == 443;
  });
}

std::string ShownWebHost(const WebHost& host) {
  return host.port ? host.name + ':' + std::to_string(*host.port) : host.name;
}

}  // namespace kestovar::board
