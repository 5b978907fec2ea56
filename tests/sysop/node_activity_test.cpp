// The node activity file VESPRA.ON and the session title, on the test host over real files.
#include "sysop/node_activity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/test_host.h"

namespace kestovar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestHost;

// Drives SetNodeActivity over real files and mostly compares the whole file byte for byte, so
// damage to a neighbour's record shows as well as a wrong text. A Fixture pairs a host with a
// module; a test sets the node number or system path on the host, makes the call, then reads the
// file or the host's record of calls. Hosts derived from TestHost override OpenBinary to bring in
// failed opens, short writes or a rival node. The last tests follow the same call to the session
// title.
constexpr const char* kFile = "VESPRA.ON";

// A record as the file holds it: the text, then zero bytes up to 31.
std::string Rec(std::string text) {
  // Texts passed here stay within 30 characters, so at least one zero byte ends each record; a
  // longer one would lose its terminator.
  text.resize(31, '\0');
  return text;
}

struct Fixture {
  TestHost host;
  // Declared after host because it is built from it; members are constructed in order of
  // declaration.
  Module module{host};
};

TEST(NodeActivity, CreatesTheMissingFileWithOneEmptyRecordPerNode) {
  Fixture f;  // 4 nodes
  f.host.node_number = 3;
  EXPECT_EQ(SetNodeActivity(f.module, "Using Kestovar"), 1);
  // Node 3 starts at byte 2 * 31 = 62, so two empty records come before its text and one after, 4
  // * 31 = 124 bytes in all.
  const std::string expected = std::string(62, '\0') + Rec("Using Kestovar") + Rec("");
  EXPECT_EQ(f.host.ReadFile(kFile), expected);
  EXPECT_EQ(expected.size(), 124u);
}

TEST(NodeActivity, WritesOnlyTheNodesOwnRecord) {
  struct Row {
    const char* label;
    int node;
    std::string text;
    std::string stored;
  };
  const std::string forty(40, 'x');
  // The stored text is at most 30 characters plus a zero byte. The last row passes the length 9
  // explicitly, as a plain literal would already end at "Busy" and never bring the inner zero byte
  // to the call.
  const Row rows[] = {
      {"node 1, empty text", 1, "", Rec("")},
      {"node 2, 40 characters cut to 30", 2, forty, std::string(30, 'x') + '\0'},
      {"node 4, exactly 30 characters", 4, std::string(30, 'y'), std::string(30, 'y') + '\0'},
      {"node 1, text ends at its zero byte", 1, std::string("Busy\0more", 9), Rec("Busy")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    // All four records hold text, so a write that strays into a neighbour changes the comparison.
    const std::string before = Rec("one") + Rec("two") + Rec("three") + Rec("four");
    f.host.WriteFile(kFile, before);
    f.host.node_number = static_cast<std::int16_t>(row.node);
    EXPECT_EQ(SetNodeActivity(f.module, row.text), 1);
    std::string expected = before;
    expected.replace(31 * static_cast<std::size_t>(row.node - 1), 31, row.stored);
    EXPECT_EQ(f.host.ReadFile(kFile), expected);
  }
}

// Node 4's record begins at byte 93 but the file ends at 31; the 62 bytes between, the records of
// nodes 2 and 3, must come out as zeros.
TEST(NodeActivity, AShortFileGrowsToReachTheNodesRecord) {
  Fixture f;
  f.host.WriteFile(kFile, Rec("first"));
  f.host.node_number = 4;
  EXPECT_EQ(SetNodeActivity(f.module, "Using Kestovar"), 1);
  EXPECT_EQ(f.host.ReadFile(kFile), Rec("first") + std::string(62, '\0') + Rec("Using Kestovar"));
}

TEST(NodeActivity, NoNodeNumberWritesNothing) {
  Fixture f;
  f.host.node_number = 0;
  EXPECT_EQ(SetNodeActivity(f.module, "Using Kestovar"), 0);
  EXPECT_FALSE(f.host.Exists(kFile));
}

// The directory does not exist, so creation cannot succeed. A single recorded open shows that this
// failure is not repeated, unlike the failures in RetriesUpToTenAttempts.
TEST(NodeActivity, AFileThatCannotBeCreatedEndsAtOnce) {
  Fixture f;
  f.host.sys_path = f.host.SysDir().string() + "/missing/dir/";
  EXPECT_EQ(SetNodeActivity(f.module, "Using Kestovar"), 0);
  EXPECT_EQ(f.host.CallsTo("OpenBinary").size(), 1u);
}

// A host whose open for update fails a number of times, or whose writes come out short.
class FlakyHost : public TestHost {
 public:
  int failing_opens = 0;
  bool short_writes = false;
  std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path, pc::BinaryMode mode) override {
    // Only opens for update use up the failures; reading and creating go straight to TestHost.
    if (mode == pc::BinaryMode::kUpdate && failing_opens > 0) {
      --failing_opens;
      // The handle is dropped at once; the call is made only so that CallsTo counts this attempt,
      // while the caller gets null.
      TestHost::OpenBinary(path, pc::BinaryMode::kRead);  // recorded like any open
      return nullptr;
    }
    auto file = TestHost::OpenBinary(path, mode);
    // A null file is passed on as it is, since ShortWriter calls through its file without a check.
    if (!file || !short_writes || mode != pc::BinaryMode::kUpdate) return file;
    return std::make_unique<ShortWriter>(std::move(file));
  }

 private:
  class ShortWriter : public pc::BinaryFile {
   public:
    explicit ShortWriter(std::unique_ptr<pc::BinaryFile> file) : file_(std::move(file)) {}
    std::size_t Read(std::span<std::uint8_t> bytes) override { return file_->Read(bytes); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
      // Drops the last byte and returns the smaller count, so a 31-byte record reports 30. The
      // span must not be empty, or size() - 1 would wrap round.
      return file_->Write(bytes.first(bytes.size() - 1));
    }
    bool Seek(std::uint64_t offset) override { return file_->Seek(offset); }
    bool Close() override { return file_->Close(); }

   private:
    std::unique_ptr<pc::BinaryFile> file_;
  };
};

TEST(NodeActivity, RetriesUpToTenAttempts) {
  struct Row {
    const char* label;
    int failing_opens;
    bool short_writes;
    int result;
    std::size_t opens;
  };
  // Nine failures leave the tenth open to succeed, which gives result 1 after 10 opens. With 100
  // failures, or with short writes, the call gives up after the tenth and returns 0.
  const Row rows[] = {
      {"open fails nine times", 9, false, 1, 10},
      {"open always fails", 100, false, 0, 10},
      {"every write is short", 0, true, 0, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FlakyHost host;
    Module module(host);
    // The file exists at full size beforehand, so the failures under test are those of updating
    // it, not of creating it.
    host.WriteFile(kFile, std::string(124, '\0'));
    host.failing_opens = row.failing_opens;
    host.short_writes = row.short_writes;
    EXPECT_EQ(SetNodeActivity(module, "Using Kestovar"), row.result);
    EXPECT_EQ(host.CallsTo("OpenBinary").size(), row.opens);
  }
}

// A host on which another node acts at the moment this node creates the file.
class RacingHost : public TestHost {
 public:
  enum class Race { kCreatesFirst, kWritesIntoTheNewFile };
  Race race = Race::kCreatesFirst;
  std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path, pc::BinaryMode mode) override {
    // The race is staged only at the exclusive create; the other opens behave normally, so the
    // node can recover through them.
    if (mode != pc::BinaryMode::kCreateExclusive) return TestHost::OpenBinary(path, mode);
    if (race == Race::kCreatesFirst) {
      // The rival's complete file is in place before the exclusive create is tried, so that create
      // meets an existing file.
      WriteFile(kFile, Rec("") + Rec("Node two") + Rec("") + Rec(""));
      return TestHost::OpenBinary(path, mode);
    }
    auto file = TestHost::OpenBinary(path, mode);  // made, still empty
    // Opening with both in and out does not truncate, and it needs the file to exist, which is why
    // the create comes first. The stream is closed, and so flushed, before the caller gets the
    // handle.
    std::fstream other(SysDir() / kFile, std::ios::in | std::ios::out | std::ios::binary);
    other.seekp(31);
    other << Rec("Node two");
    return file;
  }
};

TEST(NodeActivity, CreatingTheFileNeverEmptiesAnotherNodesRecord) {
  for (auto race : {RacingHost::Race::kCreatesFirst, RacingHost::Race::kWritesIntoTheNewFile}) {
    SCOPED_TRACE(race == RacingHost::Race::kCreatesFirst ? "other creates first"
                                                         : "other writes into the new file");
    RacingHost host;
    host.race = race;
    Module module(host);
    host.node_number = 3;
    EXPECT_EQ(SetNodeActivity(module, "Using Kestovar"), 1);
    EXPECT_EQ(host.ReadFile(kFile), Rec("") + Rec("Node two") + Rec("Using Kestovar") + Rec(""));
  }
}

// Two processes find the file missing at the same moment; both records must survive.
TEST(NodeActivity, TwoProcessesCreatingTheFileTogetherLoseNoRecord) {
  // Which process gets ahead is up to the scheduler, so the race is repeated with a fresh host
  // each round.
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    TestHost host;
    host.set_recording(false);
    // The pipe is a starting gate: no byte is ever written, and a read ends only when all copies
    // of the write end are closed. Each child therefore closes its inherited copy before reading.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2];
    for (int node = 1; node <= 2; ++node) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // The child works on its own copy of the host and leaves through _exit, so neither the
      // destructors of that copy nor the rest of the test run in it.
      if (pid == 0) {
        ::close(gate[1]);
        char go;
        const bool opened = ::read(gate[0], &go, 1) == 0;  // released when the gate closes
        host.node_number = static_cast<std::int16_t>(node);
        Module module(host);
        const int written = SetNodeActivity(module, node == 1 ? "Node one" : "Node two");
        ::_exit(opened && written == 1 ? 0 : 1);
      }
      children[node - 1] = pid;
    }
    ::close(gate[0]);
    ::close(gate[1]);  // both start now
    // Both children must have exited before the file is compared, or a record might still be on
    // its way.
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    ASSERT_EQ(host.ReadFile(kFile), Rec("Node one") + Rec("Node two") + Rec("") + Rec(""))
        << "round " << round;
  }
}

TEST(SessionTitle, SetOnlyUnderOs2WithOs2Doing) {
  struct Row {
    const char* label;
    std::uint16_t ax;
    bool os2doing;
    bool titled;
  };
  // An ax of 0x4010 means no OS/2; the title needs both another value there and OS2DOING in the
  // environment. "Using Kestovar" is cut to 12 characters, "Using Kestov".
  const Row rows[] = {
      {"OS/2 with OS2DOING", 0x0000, true, true},
      {"OS/2 without OS2DOING", 0x0000, false, false},
      {"no OS/2, OS2DOING set", 0x4010, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    f.host.os2_ax = row.ax;
    if (row.os2doing) f.host.environment.insert("OS2DOING");
    EXPECT_EQ(IsOs2(f.host), row.ax != 0x4010 ? 1 : 0);
    // Drops what the IsOs2 check above recorded, leaving only the calls of SetNodeActivity.
    f.host.ClearCalls();
    EXPECT_EQ(SetNodeActivity(f.module, "Using Kestovar"), 1);
    if (row.titled) {
      EXPECT_THAT(f.host.CallsTo("SetSessionTitle"),
                  ElementsAre("SetSessionTitle(\"Using Kestov\")"));
    } else {
      EXPECT_THAT(f.host.CallsTo("SetSessionTitle"), IsEmpty());
    }
  }
}

// The result 0 tells only of the file; the title does not depend on it. "Short" is below the
// 12-character limit and goes through whole.
TEST(SessionTitle, SetEvenWhenTheFileCannotBeWritten) {
  Fixture f;
  f.host.os2_ax = 0x0001;
  f.host.environment.insert("OS2DOING");
  f.host.sys_path = f.host.SysDir().string() + "/missing/dir/";
  EXPECT_EQ(SetNodeActivity(f.module, "Short"), 0);
  EXPECT_THAT(f.host.CallsTo("SetSessionTitle"), ElementsAre("SetSessionTitle(\"Short\")"));
}

}  // namespace
}  // namespace kestovar
