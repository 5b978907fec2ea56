// What a file area shows of its folder: the files by DOS name with their FILES.BBS lines, and
// the areas a level sees.
#include "board/callers/session/area_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using testing::TempDir;

// Files are ordered by DOS name without regard to case: plain.txt comes before TOOL.ZIP, although
// a comparison of bytes would put the capital T first. The hidden file, the folder SUB and
// files.bbs itself are left out.
TEST(AreaFiles, FilesComeByDosNameWithTheirLinesAndNothingElse) {
  TempDir dir;
  dir.Write("area/TOOL.ZIP", "12345");
  dir.Write("area/a long file name.text", "x");
  dir.Write("area/with space.txt", "y");
  dir.Write("area/plain.txt", "z");
  dir.Write("area/.hidden", "h");
  dir.MakeDir("area/SUB");
  // The lines name their files in three ways: by DOS name in any case, by the Linux name in
  // quotes, and by the short name. The indented line adds nothing to the description above it,
  // GONE.ZIP brings no entry because no such file exists, and the escape byte is shown as a
  // question mark.
  dir.Write("area/files.bbs",
            "TOOL.ZIP    A useful tool\r\n"
            "            a line going on from the one before\r\n"
            "\"with space.txt\" Named as kept, in quotes\r\n"
            "alongf~1.tex  By its short name\r\n"
            "GONE.ZIP    Not here any more\r\n"
            "PLAIN.TXT   Bad \x1b[2J bytes\r\n");
  const auto files = ReadAreaFiles(dir.path() / "area");
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& file : files) shown.emplace_back(file.dos_name, file.description);
  EXPECT_THAT(shown,
              ::testing::ElementsAre(
                  std::pair<std::string, std::string>{"ALONGF~1.TEX", "By its short name"},
                  std::pair<std::string, std::string>{"plain.txt", "Bad ?[2J bytes"},
                  std::pair<std::string, std::string>{"TOOL.ZIP", "A useful tool"},
                  std::pair<std::string, std::string>{"WITHSP~1.TXT", "Named as kept, in quotes"}));
  // TOOL.ZIP is third in the order above, and its content "12345" gives the 5 bytes.
  EXPECT_EQ(files[2].size, 5u);
  EXPECT_EQ(files[0].linux_name, "a long file name.text");
}

// The last field of an area is the lowest level that sees it, and that level itself counts: 50
// sees Members, 10 does not.
TEST(AreaFiles, AnAreaIsSeenFromItsLevelUp) {
  BoardSettings settings;
  settings.file_areas = {{"All", "/a", "", 0}, {"Members", "/b", "", 50}, {"Sysop", "/c", "", 100}};
  const auto names = [&](std::int16_t level) {
    std::vector<std::string> seen;
    for (const auto* area : AreasFor(settings, level)) seen.push_back(area->name);
    return seen;
  };
  EXPECT_THAT(names(10), ::testing::ElementsAre("All"));
  EXPECT_THAT(names(50), ::testing::ElementsAre("All", "Members"));
  EXPECT_THAT(names(100), ::testing::ElementsAre("All", "Members", "Sysop"));
}

}  // namespace
}  // namespace kestovar::board
