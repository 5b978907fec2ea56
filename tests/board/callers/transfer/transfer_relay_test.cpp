#include "board/callers/transfer/transfer_relay.h"
#include "board/callers/telnet/telnet_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kestovar::board {
namespace {

// A program gets nothing of the board's environment but PATH, a plain locale and its folder as
// its home.
TEST(ChildProcessTest, TheProgramGetsASmallCleanEnvironment) {
  setenv("KESTOVAR_BOARD_SECRET", "do not pass on", 1);
  std::string error;
  auto child = ChildProcess::Start({"env"}, "/tmp", error);
  ASSERT_TRUE(child) << error;
  std::string seen;
  char buffer[4096];
  for (ssize_t got; (got = read(child->output(), buffer, sizeof buffer)) != 0;) {
    if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EAGAIN && errno != EINTR) break;
    if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child->Reap();
  unsetenv("KESTOVAR_BOARD_SECRET");
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  EXPECT_EQ(seen, "PATH=" + path + "\nLC_ALL=C\nHOME=/tmp\n");
}

// The caller's bytes go to a program that closed its input already: the relay takes the error
// and goes on until the program ends, rather than the board dying of SIGPIPE.
TEST(RelayTransfer, AProgramThatStopsReadingEndsItsTransferAndNothingElse) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  TelnetConnection board(ends[0]);
  // The caller agrees to BINARY at once and has data waiting.
  const std::string answers = std::string("\xff\xfd\x00\xff\xfb\x00", 6) + std::string(100000, 'x');
  ASSERT_EQ(write(ends[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  std::string error;
  auto child = ChildProcess::Start({"sh", "-c", "exec 0<&-; sleep 0.3; echo done"}, {}, error);
  ASSERT_TRUE(child) << error;
  const RelayOutcome outcome = RelayTransfer(board, *child, {});
  EXPECT_TRUE(outcome.exited_cleanly);
  EXPECT_FALSE(outcome.caller_dropped);
  EXPECT_EQ(outcome.to_caller, 5u);
  close(ends[1]);
}

// A caller's receiving program that lost the board's "OO" sends its closing header again, while
// the board's program is still ending or once it has: answered with "OO", it ends then, rather
// than answer the board's next screen with more headers, whose CR would be read as Enter.
TEST(RelayTransfer, AClosingHeaderAfterTheBoardsOverAndOutIsAnsweredAgain) {
  struct Case {
    const char* program;
    int closing_after_ms;
    std::size_t over_and_outs;  // the program's own and the board's answer
  };
  const Case cases[] = {
      {"exec 0<&-; sleep 0.1", 300, 1},             // after the program ended
      {"printf OO; exec 0<&-; sleep 0.4", 150, 2},  // after its "OO", while it still runs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    TelnetConnection board(ends[0]);
    const std::string agreed("\xff\xfd\x00\xff\xfb\x00", 6);
    ASSERT_EQ(write(ends[1], agreed.data(), agreed.size()), static_cast<ssize_t>(agreed.size()));
    std::string error;
    auto child = ChildProcess::Start({"sh", "-c", c.program}, {}, error);
    ASSERT_TRUE(child) << error;
    std::thread late_caller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.closing_after_ms));
      const std::string closing =
          "**\x18"
          "B0800000000022d\r\x8a";
      EXPECT_EQ(write(ends[1], closing.data(), closing.size()),
                static_cast<ssize_t>(closing.size()));
    });
    RelayTransfer(board, *child, {});
    late_caller.join();
    std::string to_caller(4096, '\0');
    const ssize_t got = recv(ends[1], to_caller.data(), to_caller.size(), MSG_DONTWAIT);
    to_caller.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::size_t over_and_outs = 0;
    for (auto at = to_caller.find("OO"); at != std::string::npos; at = to_caller.find("OO", at + 2))
      ++over_and_outs;
    EXPECT_EQ(over_and_outs, c.over_and_outs);
    close(ends[1]);
  }
}

// What the caller's side has received so far.
std::string Received(int fd) {
  std::string bytes(4096, '\0');
  const ssize_t got = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// BINARY one way is not enough for a transfer: a caller's telnet that does not send binary
// still adds a NUL after each CR of the program's data. The board asks for the way missing,
// the transfer runs with both, and both are given up after it.
TEST(BinaryTransferMode, BinaryAgreedOneWayOnlyIsAskedForTheOtherWay) {
  const std::string do_binary("\xff\xfd\x00", 3), will_binary("\xff\xfb\x00", 3);
  const std::string dont_binary("\xff\xfe\x00", 3);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  TelnetConnection board(ends[0]);
  board.channel().NegotiateBinary(true);
  // The caller takes binary from the board, but will not send it.
  const std::string one_way = do_binary + std::string("\xff\xfc\x00", 3);
  ASSERT_EQ(write(ends[1], one_way.data(), one_way.size()), static_cast<ssize_t>(one_way.size()));
  while (!board.channel().binary_to_caller() && board.WaitReadable(std::chrono::seconds(5))) {
    board.ReadAvailable();
  }
  ASSERT_TRUE(board.channel().binary_to_caller());
  ASSERT_FALSE(board.channel().binary_from_caller());
  Received(ends[1]);
  // At the transfer it agrees at once.
  ASSERT_EQ(write(ends[1], will_binary.data(), 3), 3);
  std::string early;
  {
    const BinaryTransferMode mode(board, early);
    EXPECT_NE(Received(ends[1]).find(do_binary), std::string::npos) << "the missing way asked for";
    EXPECT_TRUE(board.channel().binary_from_caller());
    EXPECT_TRUE(board.channel().binary_to_caller());
  }
  EXPECT_NE(Received(ends[1]).find(dont_binary), std::string::npos) << "given up after";
  EXPECT_TRUE(early.empty());
  close(ends[1]);
}

}  // namespace
}  // namespace kestovar::board
