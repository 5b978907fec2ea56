/*
 * Splits a listen address into host and port, and joins the two again for display. The parse cuts
 * at the last colon, judges the host first and the port after it, and stops at the first part that
 * fails, with the message in `error`. A name is checked for its characters only and is not looked
 * up. Brackets around an IPv6 host come off in the parse and go back on in ShownAddress.
 */
#include "board/system/listen_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kestovar::board {
namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no blanks and takes no sign here, and the end test refuses leftovers: "23x"
  // stops at the x and fails. 65535 passes, 65536 does not.
  if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

bool IsHostName(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error) {
  const auto whole = [&] {
    error = "the address must be written whole, " + std::string(kListenForms);
    return std::nullopt;
  };
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return whole();
  std::string_view host = text.substr(0, colon);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) {
    host = host.substr(1, host.size() - 2);
    in6_addr ignored{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &ignored) != 1) {
      error = "[" + std::string(host) + "] is not an IPv6 address";
      return std::nullopt;
    }
  } else if (host.find(':') != std::string_view::npos) {
    error = "an IPv6 address goes in brackets, as in [::1]:2424";
    return std::nullopt;
  } else if (!IsHostName(host)) {
    error = "the host must be an address or a name, " + std::string(kListenForms);
    return std::nullopt;
  }
  const auto port = ParsePort(text.substr(colon + 1));
  if (!port) {
    error = "the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  return ListenAddress{std::string(host), *port};
}

std::string ShownAddress(std::string_view host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

}  // namespace kestovar::board
