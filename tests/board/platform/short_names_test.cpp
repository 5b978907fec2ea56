// DOS names for Linux names: what keeps its name, the aliases of the rest, and paths and
// searches that take the aliases.
#include "board/platform/short_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "board/platform/linux_file_system.h"
#include "board/platform/text_reader.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

TEST(ShortNames, EachNameIsItsOwnWhenItFitsElseAnAlias) {
  const struct {
    const char* linux_name;
    const char* dos_name;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"readme", "readme"},  // the case of a name that fits stays
      {"trail.", "trail."},
      {"a long file name.text", "ALONGF~1.TEX"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"NINECHARS.TXT", "NINECH~1.TXT"},
      {"with space", "WITHSP~1"},
      {"plus+sign.c", "PLUS_S~1.C"},
      {".profile", "PROFIL~1"},
      {"...", "_~1"},
      {"\xc3\xa9t\xc3\xa9.txt", "\x82t\x82.txt"},  // "été.txt" fits in the PC character set
  };
  for (const auto& row : cases) {
    EXPECT_THAT(DosNamesOf({row.linux_name}), ElementsAre(row.dos_name)) << row.linux_name;
  }
}

TEST(ShortNames, AliasesAreUniqueAndDoNotDependOnTheDirectorysOrder) {
  std::vector<std::string_view> names = {"a long file name.text", "ALONGF~1.TEX",
                                         "a file name.text", "README", "readme"};
  const auto first = DosNamesOf(names);
  // ALONGF~1.TEX is a real name; "readme" would collide with README and gets an alias.
  EXPECT_THAT(first,
              ElementsAre("ALONGF~2.TEX", "ALONGF~1.TEX", "AFILEN~1.TEX", "README", "README~1"));
  std::reverse(names.begin(), names.end());
  auto second = DosNamesOf(names);
  std::reverse(second.begin(), second.end());
  EXPECT_EQ(second, first);

  std::vector<std::string_view> many;
  std::vector<std::string> storage;
  for (int i = 0; i < 12; ++i) storage.push_back("a long file name " + std::to_string(i));
  for (const auto& name : storage) many.push_back(name);
  const auto aliases = DosNamesOf(many);
  // Numbered in the order of the Linux names: 0, 1, 10, 11, 2, ... 9.
  EXPECT_EQ(aliases[0], "ALONGF~1");
  EXPECT_EQ(aliases[11], "ALONGF~4");
  EXPECT_EQ(aliases[9], "ALONG~12");  // the base gives way to the number
  for (const auto& alias : aliases) EXPECT_TRUE(FitsDosName(alias)) << alias;
}

TEST(ShortNames, PathsAndSearchesTakeTheAliasAndListingsComeSorted) {
  TempDir dir;
  dir.Write("area/a long file name.text", "long");
  dir.Write("area/zeta.txt", "z");
  dir.Write("area/Beta.txt", "b");
  dir.MakeDir("area/alpha");
  LinuxFileSystem files(DriveTable{{{'D', dir.path()}}});

  EXPECT_EQ(files.Resolve("D:\\AREA\\alongf~1.tex"), dir.path() / "area/a long file name.text");
  auto reader = files.OpenTextRead("D:\\AREA\\ALONGF~1.TEX");
  ASSERT_NE(reader, nullptr);

  std::vector<std::string> listed;
  pc::DirEntry entry;
  auto search = files.FindFirst("D:\\AREA\\*.*", 0x10, pc::EntryFields::kAll, entry);
  ASSERT_NE(search, nullptr);
  do {
    listed.push_back(entry.name);
  } while (search->FindNext(entry));
  EXPECT_THAT(listed, ElementsAre(".", "..", "ALONGF~1.TEX", "alpha", "Beta.txt", "zeta.txt"));

  auto single = files.FindFirst("D:\\AREA\\ALONGF~1.TEX", 0, pc::EntryFields::kAll, entry);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(entry.name, "ALONGF~1.TEX");
  EXPECT_EQ(entry.size, 4u);
}

}  // namespace
}  // namespace kestovar::board
