// DOS paths resolved on Linux: separators, case, drive letters, names still to be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include "board/platform/linux_file_system.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using testing::TempDir;

// Builds the same small tree before each test and maps the drives onto it. The tree needs a
// case-sensitive file system, since two of its files differ in case alone.
class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    dir_.MakeDir("Files/Sub");
    dir_.Write("Files/Sub/Read.Me", "x");
    dir_.Write("caf\xc3\xa9.txt", "x");  // "café.txt" in UTF-8
    dir_.Write("Twin", "x");
    // With both spellings there, C:\TWIN has an exact match, while C:\twin matches neither exactly
    // and gets the first in byte order: 'W' (0x57) sorts before 'w' (0x77), so TWIN comes before
    // Twin.
    dir_.Write("TWIN", "x");
    // D: lies inside C:, so a real TWIN sits just above D:'s root. A path that climbed out of D:
    // would reach that file, which is what the dot-dot cases rule out.
    dir_.MakeDir("d");
  }
  // C: is the temporary directory, D: a folder in it; no other drive is mapped.
  LinuxFileSystem Files() const {
    return LinuxFileSystem(DriveTable{{{'C', dir_.path()}, {'D', dir_ / "d"}}});
  }
  TempDir dir_;
};

TEST_F(DosPathTest, ResolvesAsTheRulesSay) {
  const std::string root = dir_.path().string();
  const struct {
    const char* label;
    std::string dos;
    std::string linux_path;  // "" for no path
  } cases[] = {
      {"exact", "C:\\Files\\Sub\\Read.Me", root + "/Files/Sub/Read.Me"},
      {"upper case", "C:\\FILES\\SUB\\READ.ME", root + "/Files/Sub/Read.Me"},
      {"lower case, slashes", "c:/files/sub/read.me", root + "/Files/Sub/Read.Me"},
      {"mixed separators, doubled", "C:\\files//SUB\\\\read.me", root + "/Files/Sub/Read.Me"},
      {"drive without separator", "C:FILES", root + "/Files"},
      {"drive alone is its root", "D:", (dir_ / "d").string()},
      {"lower-case drive letter", "d:\\", (dir_ / "d").string()},
      {"new last name kept as written", "C:\\FILES\\New.TXT", root + "/Files/New.TXT"},
      {"missing middle kept as written", "C:\\NOPE\\Sub\\X", root + "/NOPE/Sub/X"},
      {"exact of two spellings", "C:\\TWIN", root + "/TWIN"},
      {"first sorted of two spellings", "C:\\twin", root + "/TWIN"},
      {"PC character set name, any case", "C:\\CAF\x82.TXT", root + "/caf\xc3\xa9.txt"},
      {"new PC character set name in UTF-8", "C:\\\x82t\x82", root + "/\xc3\xa9t\xc3\xa9"},
      {"absolute Linux path", root + "/FILES\\sub", root + "/Files/Sub"},
      {"unmapped drive", "E:\\FILES", ""},
      {"dot-dot at a drive's root stays there", "D:\\..\\..\\TWIN", (dir_ / "d/TWIN").string()},
      {"dot-dot right after the drive letter", "d:..\\TWIN", (dir_ / "d/TWIN").string()},
      {"dot-dot below the root climbs one", "C:\\FILES\\SUB\\..\\..\\TWIN", root + "/TWIN"},
      {"dots in the middle", "C:\\FILES\\.\\SUB\\..\\SUB\\READ.ME", root + "/Files/Sub/Read.Me"},
  };
  const LinuxFileSystem files = Files();
  for (const auto& row : cases) {
    const auto resolved = files.Resolve(row.dos);
    if (row.linux_path.empty()) {
      EXPECT_FALSE(resolved.has_value()) << row.label;
    } else {
      // Ends the test on an empty result, because the next check dereferences it.
      ASSERT_TRUE(resolved.has_value()) << row.label;
      // Both sides are normalized, so doubled separators or dots left in the result don't matter,
      // but a trailing separator still counts as a difference.
      EXPECT_EQ(resolved->lexically_normal(),
                std::filesystem::path(row.linux_path).lexically_normal())
          << row.label;
    }
  }
}

TEST_F(DosPathTest, DefaultDriveCIsTheLinuxRoot) {
  LinuxFileSystem files;
  // The temporary directory's path is absolute, so this gives something like
  // C:/tmp/kestovar-pc-a1b2c3/FILES, where only the last name differs in case from what is on
  // disk.
  const std::string dos = "C:" + (dir_ / "FILES").string();
  EXPECT_EQ(files.Resolve(dos), dir_ / "Files");
  EXPECT_TRUE(files.FileExists("C:\\"));
  EXPECT_FALSE(files.FileExists("Q:\\"));
}

TEST_F(DosPathTest, RelativePathsStartInTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is put back at the end. The checks
  // in between are EXPECTs, which carry on after a failure and let that last line run.
  std::filesystem::current_path(dir_.path());
  LinuxFileSystem files;
  // The result stays relative, with the case corrected; it is not made absolute.
  EXPECT_EQ(files.Resolve("files\\SUB"), std::filesystem::path("Files/Sub"));
  EXPECT_TRUE(files.FileExists("FILES\\SUB\\READ.ME"));
  std::filesystem::current_path(previous);
}

TEST_F(DosPathTest, FileExistsThroughCaseAndDrives) {
  LinuxFileSystem files = Files();
  EXPECT_TRUE(files.FileExists("C:\\FILES\\SUB\\READ.ME"));
  EXPECT_TRUE(files.FileExists("C:\\FILES"));  // a directory exists too
  EXPECT_FALSE(files.FileExists("C:\\FILES\\NONE.TXT"));
  EXPECT_FALSE(files.FileExists("E:\\FILES"));
  EXPECT_FALSE(files.FileExists(""));
  EXPECT_FALSE(files.FileExists("D:\\..\\TWIN"));  // TWIN lies above D:'s root
}

}  // namespace
}  // namespace kestovar::board
