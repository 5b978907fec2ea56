// A spy's connection as a console: its records of keys and of window sizes, and its end.
#include "board/callers/spy/spy_console.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kestovar::board {
namespace {

// A spy console and the spy's end of its connection.
struct SpyPair {
  SpyPair() {
    int ends[2];
    // SOCK_SEQPACKET keeps each send as one record, which the console needs to tell keys from
    // sizes by the first byte. SOCK_NONBLOCK lets a read with nothing waiting return at once.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
      throw std::runtime_error("no socket pair");
    }
    console_.emplace(OwnedFd(ends[0]), 80, 25);
    spy_ = OwnedFd(ends[1]);
  }
  void Send(std::string_view record) { (void)!send(spy_.get(), record.data(), record.size(), 0); }
  std::string Received() {
    std::string record(8192, '\0');
    // A failed read, as when nothing is waiting, gives an empty string.
    const ssize_t got = recv(spy_.get(), record.data(), record.size(), 0);
    record.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return record;
  }

  std::optional<SpyConsole> console_;
  OwnedFd spy_;
};

class SpyConsoleTest : public ::testing::Test, protected SpyPair {};

// One ReadAvailable takes all three records: the K is dropped from the keys, and the size record
// between them leaves no bytes in the text.
TEST_F(SpyConsoleTest, KeysComeInAndANewSizeIsReported) {
  Send("Kab");
  Send("W132x50");
  Send("K\x1bx");
  ASSERT_TRUE(console_->WaitReadable(std::chrono::seconds(1)));
  EXPECT_EQ(console_->ReadAvailable(), "ab\x1bx");
  EXPECT_EQ(console_->Size(), (std::pair{132, 50}));
  EXPECT_EQ(console_->size_reports(), 1u);
  EXPECT_FALSE(console_->AtEnd());
}

TEST_F(SpyConsoleTest, TheScreenGoesOutInRecordsAndLeavesWhole) {
  // More than the 8192 bytes Received can take, so it needs several records. The rest of a longer
  // record would be lost, and the loop below would never collect the full 10000.
  const std::string screen(10000, 'x');
  console_->Write(screen);
  std::string received;
  while (received.size() < screen.size()) received += Received();
  EXPECT_EQ(received, screen);
}

TEST_F(SpyConsoleTest, AnUnknownRecordOrABadSizeOrTheSpysEndEndsIt) {
  // The empty string stands for the spy hanging up.
  for (const char* record : {"Xhello", "W80x0", ""}) {
    SpyPair fresh;
    if (*record == '\0') {
      fresh.spy_.Reset();
    } else {
      fresh.Send(record);
    }
    fresh.console_->ReadAvailable();
    EXPECT_TRUE(fresh.console_->AtEnd()) << record;
    // The refused W80x0 must not change the size, not even its valid 80 columns.
    EXPECT_EQ(fresh.console_->Size(), (std::pair{80, 25})) << record;
  }
}

}  // namespace
}  // namespace kestovar::board
