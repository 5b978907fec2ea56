#include "board/transfer/transfer_relay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace kestovar::board {
namespace {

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

}  // namespace
}  // namespace kestovar::board
