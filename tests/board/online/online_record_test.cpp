// The on-line record's text, and which records count as someone on line.
#include "board/online/online_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "board/online/process_state.h"
#include "process_fixture.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board::testing {
namespace {

using kestovar::testing::TempDir;

OnlineRecord RecordOf(std::string user, pid_t process = getpid()) {
  return {std::move(user),
          "2026-12-24 01:14:09",
          process,
          ProcessStartTicks(process).value_or(0),
          SessionChannel::kCaller,
          {},
          "203.0.113.5:51234"};
}

TEST(OnlineRecord, AnyNameComesBackAsItWasWrittenAndEveryFieldStaysOnItsLine) {
  const std::string names[] = {
      "Sysop",
      "Jörg Ånström",
      "line\nbreak=user=Mallory",
      "back\\slash \\x41",
      std::string("nul\0tab\tdel\x7f", 12),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const OnlineRecord record = RecordOf(name);
    const std::string text = FormatOnlineRecord(record);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
    EXPECT_EQ(ParseOnlineRecord(text), record);
  }
}

// How a caller came is kept when given, escaped as the name is; a record without it still reads.
TEST(OnlineRecord, TheWayACallerCameComesBackAsWritten) {
  for (const std::string way : {"ssh", "telnet", "odd\nway=user=x"}) {
    OnlineRecord record = RecordOf("Ann");
    record.way = way;
    EXPECT_EQ(ParseOnlineRecord(FormatOnlineRecord(record)), record) << way;
  }
}

TEST(OnlineRecord, ADamagedRecordIsNoRecord) {
  const std::string good = FormatOnlineRecord(RecordOf("Sysop", 4242));
  const auto without = [&good](std::string_view key) {
    std::string text = good;
    const auto at = text.find(std::string(key) + "=");
    text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  };
  const auto replaced = [&good](std::string_view line, std::string_view by) {
    std::string text = good;
    text.replace(text.find(line), line.size(), by);
    return text;
  };
  struct Case {
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"no user", without("user")},
      {"no process", without("process")},
      {"no channel", without("channel")},
      {"empty user", replaced("user=Sysop", "user=")},
      {"bad escape in the name", replaced("user=Sysop", "user=Sy\\qop")},
      {"cut escape in the name", replaced("user=Sysop", "user=Sysop\\x4")},
      {"process not a number", replaced("process=4242", "process=42x")},
      {"process zero", replaced("process=4242", "process=0")},
      {"process negative", replaced("process=4242", "process=-1")},
      {"start not a number", replaced("process_start=", "process_start=x")},
      {"unknown channel", replaced("channel=caller", "channel=modem")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ParseOnlineRecord(c.text), std::nullopt) << c.text;
  }
  // A record cut anywhere before its last line is whole (the channel comes last) is no record.
  for (std::size_t cut = 0; cut + 1 < good.size(); ++cut) {
    EXPECT_EQ(ParseOnlineRecord(good.substr(0, cut)), std::nullopt) << good.substr(0, cut);
  }
  // Lines of other keys, CR LF line ends and an unknown start time are fine.
  const auto lenient = ParseOnlineRecord(
      "note=hello\r\nuser=Sysop\r\nsince=now\r\nprocess=7\r\nchannel=console\r\n");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->process, 7);
  EXPECT_EQ(lenient->process_start, 0u);
}

TEST(OnlineRecord, ARecordCountsOnlyWhileItsProcessRuns) {
  TempDir dir;
  const auto write = [&dir](const OnlineRecord& record) {
    dir.Write("node/ONLINE.TXT", FormatOnlineRecord(record));
  };

  write(RecordOf("Alive"));
  ASSERT_TRUE(ReadOnlineRecord(dir / "node"));
  EXPECT_EQ(ReadOnlineRecord(dir / "node")->user, "Alive");

  // The number of a process that runs, but that started at another time: a later process that
  // was given the number of an ended session's.
  OnlineRecord reused = RecordOf("Reused");
  reused.process_start += 1;
  write(reused);
  EXPECT_EQ(ReadOnlineRecord(dir / "node"), std::nullopt);

  EndedChild child;
  write(RecordOf("Zombie", child.pid()));
  EXPECT_EQ(ReadOnlineRecord(dir / "node"), std::nullopt) << "ended, not yet reaped";
  child.Reap();
  OnlineRecord killed = RecordOf("Killed", child.pid());
  killed.process_start = 0;
  write(killed);
  EXPECT_EQ(ReadOnlineRecord(dir / "node"), std::nullopt) << "ended and gone";
  // The file itself is still there, as a killed session leaves it.
  EXPECT_EQ(ReadOnlineRecordFile(dir / "node" / kOnlineRecordFile), killed);
}

TEST(OnlineRecord, NoFileOrNoRegularFileIsNoOneOnLine) {
  TempDir dir;
  EXPECT_EQ(ReadOnlineRecord(dir / "missing"), std::nullopt);
  dir.MakeDir("node/ONLINE.TXT");
  EXPECT_EQ(ReadOnlineRecord(dir / "node"), std::nullopt);
  dir.MakeDir("fifo");
  ASSERT_EQ(mkfifo((dir / "fifo/ONLINE.TXT").c_str(), 0600), 0);
  EXPECT_EQ(ReadOnlineRecord(dir / "fifo"), std::nullopt) << "read without blocking";
}

}  // namespace
}  // namespace kestovar::board::testing
