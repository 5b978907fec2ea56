// Programs of functions 7 and 60 in a process group of their own: a signal that stops the session
// reaches them, and nothing of them is left when the session goes on to its end.
#include <gmock/gmock.h>

#include <thread>

#include "board/functions/child_program.h"
#include "node_fixture.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;
using testing::NodeTest;

// The script writes its pid into $2 once it runs, and "by itself" into $1 if it ends on its own.
constexpr const char* kTrapsTerm =
    "#!/bin/sh\ntrap 'echo told > \"$1\"; exit 0' TERM\necho $$ > \"$2\"\n"
    "i=0; while [ $i -lt 60 ]; do sleep 0.05; i=$((i+1)); done\necho by itself > \"$1\"\n";
constexpr const char* kIgnoresTerm =
    "#!/bin/sh\ntrap '' TERM\necho $$ > \"$2\"\n"
    "i=0; while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\necho by itself > \"$1\"\n";

// How many processes of the group `group` still run (zombies, which wait for their reaper, do
// not count).
int RunningInGroup(pid_t group) {
  int running = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...; the name may hold blanks and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0, its_group = 0;
    rest >> state >> parent >> its_group;
    if (its_group == group && state != 'Z') ++running;
  }
  return running;
}

class ChildProgramTest : public NodeTest {
 protected:
  void WriteProgram(const std::string& name, const char* script) {
    Write("pex/" + name, script);
    fs::permissions(sys_ / "pex" / name, fs::perms::owner_all);
  }
  // Sets the stop flag to `signal_number` once the file `started` exists.
  std::jthread StopWhenStarted(const fs::path& started, int signal_number) {
    return std::jthread([this, started, signal_number](const std::stop_token& token) {
      while (!token.stop_requested() && Read(started).empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      stop_ = signal_number;
    });
  }
  pid_t StartedPid(const fs::path& started) const { return std::stoi(Read(started)); }
};

TEST_F(ChildProgramTest, AStopIsPassedOnToAPexProgramWhichIsKilledWhenItDoesNotEnd) {
  const struct {
    const char* label;
    const char* script;
    const char* left_in_out;  // "" for no file
  } cases[] = {
      {"a program that ends when told", kTrapsTerm, "told\n"},
      {"a program that ignores the signal", kIgnoresTerm, ""},
  };
  for (const auto& row : cases) {
    Node& node = MakeNode();
    stop_ = 0;
    WriteProgram("STOPME", row.script);
    const fs::path out = dir_.path() / "out";
    const fs::path started = dir_.path() / "started";
    fs::remove(out);
    fs::remove(started);
    {
      const auto stopper = StopWhenStarted(started, SIGTERM);
      EXPECT_THROW(node.HostMenuFunction(60, "STOPME " + out.string() + " " + started.string()),
                   SessionStopped)
          << row.label;
    }
    EXPECT_EQ(fs::exists(out) ? Read(out) : "", row.left_in_out) << row.label;
    // Nothing of the program's group is left.
    EXPECT_EQ(RunningInGroup(StartedPid(started)), 0) << row.label;
  }
}

TEST_F(ChildProgramTest, AStopReachesAProgramOfFunctionSeven) {
  Node& node = MakeNode();
  WriteProgram("STOPME", kTrapsTerm);
  const fs::path out = dir_.path() / "out";
  const fs::path started = dir_.path() / "started";
  {
    const auto stopper = StopWhenStarted(started, SIGHUP);
    EXPECT_THROW(node.HostMenuFunction(7, "*N " + (sys_ / "pex/STOPME").string() + " " +
                                              out.string() + " " + started.string()),
                 SessionStopped);
  }
  // SIGHUP is not trapped: the shell ends at once, and says nothing.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(console_.suspends(), 1);
}

TEST(RunChildProgram, ReportsTheExitStatusTheSignalOrThatItCouldNotStart) {
  EXPECT_EQ(RunChildProgram({{"/bin/sh", "-c", "exit 5"}}), 5);
  EXPECT_EQ(RunChildProgram({{"/bin/sh", "-c", "kill -TERM $$"}}), 128 + SIGTERM);
  EXPECT_EQ(RunChildProgram({{"/nonexistent/program"}}), -1);
  EXPECT_EQ(RunChildProgram({{"/bin/sh", "-c", "[ $(ps -o pgid= $$) -eq $$ ]"}}), 0);  // own group
}

}  // namespace
}  // namespace kestovar::board
