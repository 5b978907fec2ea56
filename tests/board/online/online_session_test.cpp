// A session's on-line record: written when the session starts, removed when it ends, however
// it ends, and left alone when it is not this session's any more.
#include "board/online/online_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "tests/board/platform/temp_dir.h"

namespace kestovar::board::testing {
namespace {

namespace fs = std::filesystem;
using kestovar::testing::TempDir;

// "YYYY-MM-DD HH:MM:SS"
bool IsLocalTimeText(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

TEST(OnlineSession, WritesTheRecordWhileTheSessionRunsAndRemovesItAfterwards) {
  TempDir dir;
  const fs::path folder = dir.MakeDir("nodes/2");
  {
    const OnlineSession session(folder, "Jörg", SessionChannel::kCaller);
    ASSERT_TRUE(session.ok()) << session.error();
    const auto record = ReadOnlineRecord(folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user, "Jörg");
    EXPECT_EQ(record->process, getpid());
    EXPECT_NE(record->process_start, 0u);
    EXPECT_EQ(record->channel, SessionChannel::kCaller);
    EXPECT_TRUE(IsLocalTimeText(record->since)) << record->since;
    // Only the record: the new file it was written to took the record's name.
    EXPECT_EQ(kestovar::testing::SortedNames(folder), std::vector<std::string>{kOnlineRecordFile});
  }
  EXPECT_FALSE(fs::exists(folder / kOnlineRecordFile));
}

TEST(OnlineSession, AnExceptionThatUnwindsTheSessionRemovesTheRecord) {
  TempDir dir;
  const fs::path folder = dir.MakeDir("nodes/1");
  try {
    const OnlineSession session(folder, "Sysop", SessionChannel::kConsole);
    ASSERT_TRUE(fs::exists(folder / kOnlineRecordFile));
    throw std::runtime_error("the session failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(fs::exists(folder / kOnlineRecordFile));
}

TEST(OnlineSession, ARecordThatIsNotThisSessionsIsLeftInPlace) {
  TempDir dir;
  const fs::path folder = dir.MakeDir("nodes/1");
  const fs::path file = folder / kOnlineRecordFile;

  // Another session took the node meanwhile and wrote its own record over this one's.
  std::optional<OnlineSession> first(std::in_place, folder, "First", SessionChannel::kConsole);
  std::optional<OnlineSession> second(std::in_place, folder, "Second", SessionChannel::kCaller);
  first.reset();
  ASSERT_TRUE(ReadOnlineRecord(folder));
  EXPECT_EQ(ReadOnlineRecord(folder)->user, "Second");
  second.reset();
  EXPECT_FALSE(fs::exists(file));

  // A child process made by fork carries a copy of the session; ending that copy leaves the
  // parent's record.
  first.emplace(folder, "Parent", SessionChannel::kConsole);
  const pid_t child = fork();
  if (child == 0) {
    first.reset();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(ReadOnlineRecord(folder));
  EXPECT_EQ(ReadOnlineRecord(folder)->user, "Parent");
}

TEST(OnlineSession, AFolderThatCannotTakeTheRecordIsSaidAndNothingIsLeft) {
  TempDir dir;
  const OnlineSession session(dir / "nodes/9", "Sysop", SessionChannel::kConsole);
  EXPECT_FALSE(session.ok());
  EXPECT_NE(session.error().find("nodes/9/ONLINE.TXT"), std::string::npos) << session.error();
  EXPECT_FALSE(fs::exists(dir / "nodes"));
}

}  // namespace
}  // namespace kestovar::board::testing
