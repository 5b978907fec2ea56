#pragma once
// A call for tests: the board's side a TelnetConnection on one end of a socket pair, the
// caller's side the other end, written to and read from as a plain socket.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "board/callers/telnet/telnet_connection.h"

namespace kestovar::board::testing {

struct TelnetCall {
  int caller = -1;
  std::unique_ptr<TelnetConnection> board;
  TelnetCall() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    caller = ends[0];
    board = std::make_unique<TelnetConnection>(ends[1]);
  }
  ~TelnetCall() {
    if (caller >= 0) close(caller);
  }
  TelnetCall(const TelnetCall&) = delete;
  TelnetCall& operator=(const TelnetCall&) = delete;
  void CallerSends(std::string_view bytes) const {
    ASSERT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the board has sent so far, without waiting.
  std::string CallerReceives() const {
    std::string received;
    char piece[4096];
    ssize_t got = 0;
    while ((got = recv(caller, piece, sizeof piece, MSG_DONTWAIT)) > 0) {
      received.append(piece, static_cast<std::size_t>(got));
    }
    return received;
  }
};

}  // namespace kestovar::board::testing
