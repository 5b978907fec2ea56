/*
 * Tests line editing and echo, first against a fake console and then through the whole login
 * dialog over a telnet connection. The table test feeds raw key bytes and compares both the lines
 * returned and the bytes sent back. The later tests join a TelnetCall's board end to CallerLineIo
 * and run Board::Login on it, so idle time and hang-up come from a real connection.
 */
#include "board/callers/login/caller_line_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board/callers/telnet/telnet_connection.h"
#include "tests/board/callers/login/login_fixture.h"
#include "tests/board/node/fake_console.h"
#include "tests/support/telnet_call.h"

namespace kestovar::board {
namespace {

using namespace std::chrono_literals;
using End = LineRead::End;

TEST(CallerLineIo, EditsTheLineAndEchoesItUnlessItIsAPassword) {
  struct Case {
    const char* label;
    std::string typed;
    Echo echo;
    std::size_t max_length;
    std::vector<std::string> lines;  // read one after the other
    std::string echoed;
  };
  // In the erase case, \b takes the x, the two DELs take c and b, and d then makes "ad"; each
  // erase is echoed as back, blank, back. Its literal is split after \x7f because a d right behind
  // it would be read as another hex digit.
  const Case cases[] = {
      {"plain", "abc\r", Echo::kShown, 35, {"abc"}, "abc\r\n"},
      {"backspace and DEL erase",
       "abx\bc\x7f\x7f"
       "d\r",
       Echo::kShown,
       35,
       {"ad"},
       "abx\b \bc\b \b\b \bd\r\n"},
      {"erasing nothing shows nothing", "\x7f\ba\r", Echo::kShown, 35, {"a"}, "a\r\n"},
      {"a password shows only the line break", "pw\bx\r", Echo::kHidden, 35, {"px"}, "\r\n"},
      {"cursor and function keys are dropped",
       "a\x1b[Db\x1bOPc\x1b[1;5A\r",
       Echo::kShown,
       35,
       {"abc"},
       "abc\r\n"},
      {"control bytes are dropped", "a\x01\tb\x1b\r", Echo::kShown, 35, {"ab"}, "ab\r\n"},
      {"the line stops at its length", "abcdef\r", Echo::kShown, 3, {"abc"}, "abc\r\n"},
      {"a lone LF is Enter too", "a\n", Echo::kShown, 35, {"a"}, "a\r\n"},
      {"what follows Enter is the next line",
       "one\rtwo\r",
       Echo::kShown,
       35,
       {"one", "two"},
       "one\r\ntwo\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::FakeConsole console;
    console.Type(c.typed);
    // One reader serves all lines of a case, so keys that arrived behind the first Enter must
    // still be there for the next read.
    CallerLineIo io(console);
    for (const auto& expected : c.lines) {
      const auto read = io.ReadLine(c.max_length, c.echo, 1s);
      EXPECT_EQ(read.end, End::kLine);
      EXPECT_EQ(read.text, expected);
    }
    EXPECT_EQ(console.written(), c.echoed);
  }
}

using Call = testing::TelnetCall;

TEST(CallerLineIo, ACallerLogsInOverTelnetAndNothingOfThePasswordComesBack) {
  Board board;
  Call call;
  // Enter as telnet sends it, CR NUL; a Backspace in the name and a DEL in the password.
  call.CallerSends(
      std::string("Anx\bn\r\0open sesamX\x7f"
                  "e\r\0",
                  22));
  // The length 22 counts both NULs. The name is typed Anx, erase, n, giving "Ann"; the password
  // loses its X to the DEL and ends as "open sesame".
  CallerLineIo io(*call.board);
  const auto result = board.Login(io);
  ASSERT_EQ(result.end, LoginEnd::kLoggedIn) << board.AllLog();
  EXPECT_EQ(result.user->name, "Ann");
  EXPECT_EQ(call.CallerReceives(), "Name: Anx\b \bn\r\nPassword: \r\n");
}

TEST(CallerLineIo, AnIdleCallerOrOneWhoHangsUpEndsTheLogin) {
  Board board;
  board.idle = 100ms;
  {
    Call call;
    call.CallerSends("An");
    CallerLineIo io(*call.board);
    EXPECT_EQ(board.Login(io).end, LoginEnd::kIdle);
    EXPECT_EQ(call.CallerReceives(), "Name: An\r\nNo key for too long. Goodbye.\r\n");
  }
  Call call;
  call.CallerSends("Ann\r");
  close(call.caller);
  // The system may give the closed number to another descriptor, so it must not stay here.
  call.caller = -1;
  // With an idle limit of 60 s, an end within the 30 s checked below can only come from noticing
  // the hang-up.
  board.idle = 60s;
  CallerLineIo io(*call.board);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(board.Login(io).end, LoginEnd::kHungUp);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the hang-up was not noticed";
  EXPECT_EQ(board.log.back(), "Login ended: the caller hung up");
}

}  // namespace
}  // namespace kestovar::board
