/*
 * Plays a caller through TelnetCall and checks what GreetCaller learns from it: terminal type,
 * probe result, ANSI, window size and the keys typed early. The caller's bytes are queued before
 * GreetCaller runs, so one thread is enough, and the board's own output is read from the caller's
 * end afterwards. The last test hands strings straight to TakeCursorReport, which picks the
 * terminal's answer out of other input.
 */
#include "board/callers/telnet/caller_greeting.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/telnet_call.h"

namespace kestovar::board {
namespace {

using namespace std::chrono_literals;

using Call = testing::TelnetCall;

const std::string kWillTtype = "\xff\xfb\x18";
// The byte after the option number is 0 (IS). It is added as a counted string because a NUL inside
// the literal would end the text there.
std::string TerminalType(std::string_view name) {
  return "\xff\xfa\x18" + std::string(1, '\0') + std::string(name) + "\xff\xf0";
}

TEST(CallerGreeting, ReadsTheTypeTheProbeAndTheSize) {
  struct Row {
    const char* label;
    std::string caller_says;
    std::optional<std::string> type;
    std::optional<bool> utf8;
    bool ansi;
    int columns;
  };
  // The column of the cursor report tells the probe's result: 1 means UTF-8, 4 means not. Without
  // a report the result stays empty and ansi is false. In the window report the bytes 0 and 84h
  // make 0 * 256 + 132 = 132 columns.
  const Row rows[] = {
      {"utf-8 terminal", kWillTtype + TerminalType("xterm") + "\x1b[1;1R", "xterm", true, true, 80},
      {"pc terminal", kWillTtype + TerminalType("syncterm") + "\x1b[12;4R", "syncterm", false, true,
       80},
      {"no ansi", kWillTtype + TerminalType("dumb"), "dumb", std::nullopt, false, 80},
      {"window reported",
       kWillTtype + TerminalType("ansi") + "\xff\xfa\x1f" + std::string("\0\x84\0\x32", 4) +
           "\xff\xf0\x1b[1;1R",
       "ansi", true, true, 132},
      {"no telnet at all", "", std::nullopt, std::nullopt, false, 80},
  };
  for (const Row& row : rows) {
    Call call;
    call.CallerSends(row.caller_says);
    const auto greeting = GreetCaller(*call.board, {200ms, 200ms});
    EXPECT_EQ(greeting.terminal_type, row.type) << row.label;
    EXPECT_EQ(greeting.probe_found_utf8, row.utf8) << row.label;
    EXPECT_EQ(greeting.ansi, row.ansi) << row.label;
    EXPECT_EQ(greeting.size.columns, row.columns) << row.label;
    EXPECT_EQ(greeting.typed_ahead, "") << row.label;
  }
}

TEST(CallerGreeting, KeysTypedMeanwhileAreKeptAndTheProbeIsCleanedUp) {
  Call call;
  // The keys stand before, between and after the telnet replies and the cursor report, so a loss
  // or a change of order at any of these places shows.
  call.CallerSends(kWillTtype + "ab" + TerminalType("xterm") + "c\x1b[1;1Rd");
  const auto greeting = GreetCaller(*call.board, {200ms, 200ms});
  EXPECT_EQ(greeting.typed_ahead, "abcd");
  std::string seen(512, '\0');
  const ssize_t got = read(call.caller, seen.data(), seen.size());
  // Must stop the test here: a -1 from read would become a huge size in the resize below.
  ASSERT_GT(got, 0);
  seen.resize(static_cast<std::size_t>(got));
  EXPECT_NE(seen.find(kCharsetProbe), std::string::npos);
  EXPECT_NE(seen.find(kProbeCleanup), std::string::npos);
}

// A terminal without ANSI may show the probe; it is printed over with blanks, not erased with a
// sequence it would show too.
TEST(CallerGreeting, AProbeNotAnsweredIsCleanedUpWithoutAnEscape) {
  Call call;
  call.CallerSends(kWillTtype + TerminalType("dumb"));
  const auto greeting = GreetCaller(*call.board, {200ms, 200ms});
  EXPECT_FALSE(greeting.ansi);
  std::string seen(512, '\0');
  const ssize_t got = read(call.caller, seen.data(), seen.size());
  ASSERT_GT(got, 0);
  seen.resize(static_cast<std::size_t>(got));
  const auto probe = seen.find(kCharsetProbe);
  ASSERT_NE(probe, std::string::npos);
  // Compares all that follows the probe, not just a part of it, so an escape sequence sent as well
  // would fail the test.
  EXPECT_EQ(seen.substr(probe + kCharsetProbe.size()), kPlainProbeCleanup);
}

TEST(CursorReport, FoundAnywhereAndTakenOut) {
  struct Row {
    const char* label;
    std::string data;
    std::optional<int> column;
    std::string left;
  };
  // Only a complete report is cut out. Whatever does not qualify stays byte for byte, since it may
  // be the caller's keys: ESC [ A is passed over, and the report behind it still gives column 5.
  const Row rows[] = {
      {"alone", "\x1b[1;1R", 1, ""},
      {"among keys", "x\x1b[24;80Ry", 80, "xy"},
      {"after a cursor key", "\x1b[A\x1b[2;5R", 5, "\x1b[A"},
      {"unfinished", "\x1b[2;5", std::nullopt, "\x1b[2;5"},
      {"no row", "\x1b[;5R", std::nullopt, "\x1b[;5R"},
      {"far too long", "\x1b[1;1234567R", std::nullopt, "\x1b[1;1234567R"},
  };
  for (const Row& row : rows) {
    std::string data = row.data;
    EXPECT_EQ(TakeCursorReport(data), row.column) << row.label;
    EXPECT_EQ(data, row.left) << row.label;
  }
}

}  // namespace
}  // namespace kestovar::board
