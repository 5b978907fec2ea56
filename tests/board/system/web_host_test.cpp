/*
 * Checks how web host names are read, written back and matched, and how BOARD.CFG supplies them.
 * ParseWebHost turns text into a host or nothing, ShownWebHost gives its normal form, and
 * IsOneOfWebHosts compares a request's authority with a list of such hosts. The last test takes
 * the same syntax through ParseBoardSettings, with its defaults and error lines.
 */
#include "board/system/web_host.h"

#include <gtest/gtest.h>

#include "board/system/board_settings.h"

namespace kestovar::board {
namespace {

TEST(WebHost, ReadsANameOrAnAddressWithAPortOrWithout) {
  // The shown form is in lower case and without the final dot, but just one such dot is accepted.
  // Ports run from 1 to 65535, so 0 and 65536 are refused, and brackets are for IPv6 addresses,
  // not names.
  const struct {
    const char* text;
    const char* shown;  // nullptr: refused
  } cases[] = {
      {"board.example.org", "board.example.org"},
      {"Board.Example.ORG:8443", "board.example.org:8443"},
      {"board.example.org.", "board.example.org"},
      {"127.0.0.1:8023", "127.0.0.1:8023"},
      {"[::1]", "[::1]"},
      {"[2001:DB8::1]:443", "[2001:db8::1]:443"},
      {"", nullptr},
      {"board.example.org:", nullptr},
      {"board.example.org:0", nullptr},
      {"board.example.org:65536", nullptr},
      {"board.example.org:80x", nullptr},
      {"board..example.org", nullptr},
      {"board.example.org..", nullptr},
      {"http://board.example.org", nullptr},
      {"board.example.org/", nullptr},
      {"board example", nullptr},
      {"[::1", nullptr},
      {"[::1]x", nullptr},
      {"[evil.example]", nullptr},
  };
  for (const auto& one : cases) {
    const auto host = ParseWebHost(one.text);
    // Stops the test at the first mismatch.
    ASSERT_EQ(host.has_value(), one.shown != nullptr) << one.text;
    if (host) {
      EXPECT_EQ(ShownWebHost(*host), one.shown) << one.text;
    }
  }
}

// A name without a port takes any; with one, an authority without a port has its scheme's.
TEST(WebHost, AnAuthorityIsOneOfTheHostsByNameAndPort) {
  const std::vector<WebHost> hosts = {*ParseWebHost("board.example.org"),
                                      *ParseWebHost("127.0.0.1:8023"), *ParseWebHost("[::1]:443")};
  const struct {
    const char* authority;
    std::optional<std::uint16_t> default_port;
    bool one;
  } cases[] = {
      {"board.example.org", std::nullopt, true},
      {"BOARD.example.org:8080", std::nullopt, true},
      {"127.0.0.1:8023", std::nullopt, true},
      {"127.0.0.1:8024", std::nullopt, false},
      {"127.0.0.1", std::nullopt, false},
      {"[::1]", std::nullopt, true},
      {"[::1]", 443, true},
      {"[::1]", 80, false},
      {"[::1]:8443", std::nullopt, false},
      {"evil.example", std::nullopt, false},
      {"board.example.org.evil.example", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(IsOneOfWebHosts(one.authority, hosts, one.default_port), one.one) << one.authority;
  }
}

TEST(WebHost, BoardCfgNamesTheHostsOneALine) {
  std::string error;
  const auto settings = ParseBoardSettings(
      "WebHost = board.example.org\nWebHost = 127.0.0.1:8023\nWebConnectionsPerAddress = 12\n",
      "BOARD.CFG", "/board", error);
  ASSERT_TRUE(settings) << error;
  ASSERT_EQ(settings->web_hosts.size(), 2u);
  EXPECT_EQ(ShownWebHost(settings->web_hosts[1]), "127.0.0.1:8023");
  EXPECT_EQ(settings->web_connections_per_address, 12);
  const auto defaults = ParseBoardSettings("", "BOARD.CFG", "/board", error);
  EXPECT_TRUE(defaults->web_hosts.empty());
  EXPECT_EQ(defaults->web_connections_per_address, 8);
  // Both keys begin with Web, so one search covers each message and also checks that the line
  // number is given.
  for (const char* bad : {"WebHost = http://board.example.org/\n", "WebHost =\n",
                          "WebConnectionsPerAddress = 0\n", "WebConnectionsPerAddress = 65\n"}) {
    EXPECT_FALSE(ParseBoardSettings(bad, "BOARD.CFG", "/board", error)) << bad;
    EXPECT_NE(error.find("line 1: Web"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kestovar::board
