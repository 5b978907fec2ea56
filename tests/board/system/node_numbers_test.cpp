// Node numbers for a whole system directory: a node is held by one process at a time, whichever
// program it is, the refused one hears who holds it, and a node whose process was killed
// outright is free again at once. And a node's work folder: made for its user alone, refused
// when it is open to others.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/system/node_numbers.h"
#include "board/system/system_directory.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board::testing {
namespace {

namespace fs = std::filesystem;
using kestovar::testing::TempDir;

TEST(NodeNumbersTest, AHeldNodeIsRefusedWithItsHolderAndTheNextFreeOneIsGiven) {
  TempDir dir;
  std::string error;
  auto first = NodeHold::Take(dir.path(), 1, "the local console", error);
  ASSERT_TRUE(first) << error;
  // Another open of the lock file is another holder, as another process would be.
  EXPECT_FALSE(NodeHold::Take(dir.path(), 1, "a call", error));
  EXPECT_EQ(error, "node 1 is taken: the local console (process " + std::to_string(getpid()) +
                       ") holds it");
  auto next = NodeHold::TakeFree(dir.path(), 2, "a call", error);
  ASSERT_TRUE(next) << error;
  EXPECT_EQ(next->node(), 2);
  EXPECT_FALSE(NodeHold::TakeFree(dir.path(), 2, "a call", error));
  EXPECT_EQ(error, "every node is taken (BOARD.CFG has 2 node(s))");
  first->Release();
  auto again = NodeHold::TakeFree(dir.path(), 2, "a call", error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->node(), 1);
}

TEST(NodeNumbersTest, ANodeWhoseProcessWasKilledIsFreeAtOnce) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    auto hold = NodeHold::Take(dir.path(), 3, "a call", error);
    (void)!write(ready[1], hold ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  ASSERT_EQ(said, 'y');
  std::string error;
  EXPECT_FALSE(NodeHold::Take(dir.path(), 3, "the local console", error));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(NodeHold::Take(dir.path(), 3, "the local console", error)) << error;
  close(ready[0]);
  close(ready[1]);
}

// Root at the console of a board that runs as its own user must not leave root's lock files
// behind, which would keep the board's user from those nodes.
TEST(NodeNumbersTest, ANodesFolderOfAnotherUserIsRefusedBeforeAnyLockFileIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the folder to another user";
  TempDir dir;
  fs::create_directory(dir.path() / "nodes");
  ASSERT_EQ(chown((dir.path() / "nodes").c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(NodeHold::TakeFree(dir.path(), 2, "the local console", error));
  EXPECT_NE(error.find("belongs to user 65534, not to this one (0)"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir.path() / "nodes"));
}

TEST(NodeNumbersTest, ASecondServerOnOneSystemDirectorySaysWhichProcessServesIt) {
  TempDir dir;
  std::string error;
  const auto first = HoldServerLock(dir.path(), error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(HoldServerLock(dir.path(), error));
  EXPECT_NE(error.find("is served already: kestovar-board serve (process " +
                       std::to_string(getpid()) + ") serves it"),
            std::string::npos)
      << error;
}

TEST(NodeFolderModesTest, MadeForItsUserAloneAndRefusedWhenOpenToOthers) {
  TempDir dir;
  const mode_t saved = umask(0);
  BoardSettings settings;
  std::string error;
  const bool made = PrepareNodeFolders(dir.path(), 1, settings, error);
  umask(saved);
  ASSERT_TRUE(made) << error;
  const fs::path folder = dir.path() / "nodes" / "1";
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  chmod(folder.c_str(), 0755);
  EXPECT_FALSE(PrepareNodeFolders(dir.path(), 1, settings, error));
  EXPECT_NE(error.find("is open to others (mode 0755)"), std::string::npos) << error;

  fs::remove(folder);
  fs::create_directory_symlink(dir.path(), folder);
  EXPECT_FALSE(PrepareNodeFolders(dir.path(), 1, settings, error));
  EXPECT_NE(error.find("is not a directory (a link is not taken)"), std::string::npos) << error;
}

}  // namespace
}  // namespace kestovar::board::testing
