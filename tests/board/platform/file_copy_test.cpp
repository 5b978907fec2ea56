// Copies that lose nothing: a new file renamed into place, never over another file or itself.
#include "board/platform/file_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;
using testing::SortedNames;
using testing::TempDir;

class FileCopyTest : public ::testing::Test {
 protected:
  CopyResult Copy(const fs::path& from, const fs::path& to) {
    // Only the bytes done are recorded, and seen_ is not cleared between calls, so a test with
    // several copies collects the progress of them all in one list.
    return CopyWithoutLoss(
        from, to, [this](std::uint64_t done, std::uint64_t) { seen_.push_back(done); }, serial_);
  }
  TempDir dir_;
  std::uint64_t serial_ = 0;
  std::vector<std::uint64_t> seen_;
};

TEST_F(FileCopyTest, CopiesWholeAndTellsTheProgress) {
  const auto from = dir_.Write("a/big.bin", std::string(150 * 1024, 'x'));
  dir_.MakeDir("b");
  const CopyResult result = Copy(from, dir_ / "b/big.bin");
  EXPECT_EQ(result.outcome, CopyOutcome::kCopied);
  EXPECT_EQ(result.target, dir_ / "b/big.bin");
  EXPECT_EQ(result.size, 150u * 1024);
  EXPECT_EQ(dir_.Read("b/big.bin"), std::string(150 * 1024, 'x'));
  // The 153600 bytes go in steps of 64 KiB: a first report at 0, then 65536 and 131072, then the
  // remaining 22528 bytes.
  EXPECT_EQ(seen_, (std::vector<std::uint64_t>{0, 65536, 131072, 153600}));
  EXPECT_EQ(SortedNames(dir_ / "b"), std::vector<std::string>{"big.bin"});  // no new file left over
}

TEST_F(FileCopyTest, ATargetThatIsTheSourceIsLeftAlone) {
  const auto from = dir_.Write("a/self.txt", "keep me");
  dir_.MakeDir("b");
  // Both links are other names for the source itself, so comparing paths would not show that the
  // two sides are one file, and writing through either name would overwrite the source.
  fs::create_symlink(from, dir_ / "b/self.txt");
  fs::create_hard_link(from, dir_ / "b/hard.txt");
  for (const fs::path& to : {from, dir_ / "b/self.txt", dir_ / "b/hard.txt"}) {
    EXPECT_EQ(Copy(from, to).outcome, CopyOutcome::kSameFile) << to;
    EXPECT_EQ(dir_.Read("a/self.txt"), "keep me") << to;
  }
  // A numbered copy such as self-1.txt, or a leftover new file, would show up in these listings.
  EXPECT_EQ(SortedNames(dir_ / "a"), std::vector<std::string>{"self.txt"});
  EXPECT_EQ(SortedNames(dir_ / "b"), (std::vector<std::string>{"hard.txt", "self.txt"}));
}

TEST_F(FileCopyTest, ATakenNameIsKeptAndTheCopyGetsTheNextFreeOne) {
  const auto from = dir_.Write("a/notes.txt", "new");
  dir_.Write("b/notes.txt", "old");
  dir_.Write("b/notes-1.txt", "older");
  // Following this link finds nothing, so an existence check that follows links would take the
  // name for free.
  fs::create_symlink(dir_ / "nowhere", dir_ / "b/notes-2.txt");  // a broken link is taken too
  const CopyResult result = Copy(from, dir_ / "b/notes.txt");
  EXPECT_EQ(result.outcome, CopyOutcome::kCopied);
  // The plain name, 1 and 2 are taken, so 3 is the first free number; it goes before the
  // extension.
  EXPECT_EQ(result.target, dir_ / "b/notes-3.txt");
  EXPECT_EQ(dir_.Read("b/notes.txt"), "old");
  EXPECT_EQ(dir_.Read("b/notes-1.txt"), "older");
  EXPECT_EQ(dir_.Read("b/notes-3.txt"), "new");
}

TEST_F(FileCopyTest, WhatCannotBeReadOrWrittenIsSaidAndNothingIsMade) {
  const auto from = dir_.Write("a/x.txt", "x");
  EXPECT_EQ(Copy(dir_ / "a/none.txt", dir_ / "x.txt").outcome, CopyOutcome::kCannotRead);
  EXPECT_EQ(Copy(dir_ / "a", dir_ / "b").outcome, CopyOutcome::kCannotRead);  // a directory
  EXPECT_EQ(Copy(from, dir_ / "missing/x.txt").outcome, CopyOutcome::kCannotWrite);
  EXPECT_EQ(SortedNames(dir_.path()), std::vector<std::string>{"a"});
  // Covers all three calls above: a copy refused for these reasons does not even report the
  // opening 0.
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace kestovar::board
