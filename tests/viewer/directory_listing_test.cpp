// The directory listing: the wildcard path, the listing file's lines and count as the Linux
// directory search gives them, and the listing paged under the Dir settings.
#include "viewer/directory_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/viewer/viewer_fixture.h"

namespace {

using kestovar::Format;
using kestovar::MakeWildcardPath;
using kestovar::Module;
using kestovar::ViewDirectory;
using kestovar::testing::Escaped;
using kestovar::testing::Row;
using kestovar::testing::SetText;
using kestovar::testing::SetTextViewerLayout;
using kestovar::testing::ViewerHost;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// A backslash goes before the wildcard unless the path already ends in one, so "C:\FILES\" gains
// just "*.*". A closing '/' does not count as one: "c:\files/" becomes "C:\FILES/\*.*". The empty
// path gives "\*.*", the same as "\".
TEST(MakeWildcardPath, AddsTheWildcardAndTurnsLettersToUpperCase) {
  const struct {
    const char* dir;
    const char* expected;
  } cases[] = {
      {"c:\\files", "C:\\FILES\\*.*"},
      {"C:\\FILES\\", "C:\\FILES\\*.*"},
      {"D:", "D:\\*.*"},
      {"\\", "\\*.*"},
      {"", "\\*.*"},
      {"/home/sysop/files", "/HOME/SYSOP/FILES\\*.*"},
      {"c:\\files/", "C:\\FILES/\\*.*"},
      {"c:\\\x84t\xe9_1", "C:\\\x84T\xe9_1\\*.*"},  // PC-set letters stay as they are
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeWildcardPath(c.dir), c.expected) << Escaped(c.dir);
  }
  // A path past 79 characters is kept whole: cutting it would list another directory.
  const std::string deep = "c:\\" + std::string(100, 'd');
  EXPECT_EQ(MakeWildcardPath(deep), "C:\\" + std::string(100, 'D') + "\\*.*");
}

// Day, then month: 7 March 2024. The leading blank parts the date from the size column, and the 30
// seconds that MakeFile sets do not show.
constexpr const char* kStamp = " 07/03/2024 09:05";

// Tests build entries below FILES with MakeFile and MakeDir, then call List, which runs the viewer
// over them and reads the listing file back. The Dir settings differ from the text viewer's in
// each position, colour and character, so a page drawn under the wrong set fails the paging test.
class DirectoryListing : public ::testing::Test {
 protected:
  DirectoryListing() {
    auto& config = module_.config;
    SetTextViewerLayout(config);
    config.TVShowSpinWheel = 1;  // the listing shows no wheel all the same
    SetText(config.DirTempFile, host_.PathOf("DIRLIST.TXT"));
    SetText(config.DirViewANSI, "DVIEW");
    // Rows 4 to 21 make a window of 18 rows, the figure the paging test counts with.
    config.DirFirstLine = 4;
    config.DirLastLine = 21;
    config.DirPathX = 3;
    config.DirPathY = 1;
    config.DirPathColor = 0x1E;
    config.DirColor = 0x17;
    config.DirPercentX = 72;
    config.DirPercentY = 24;
    config.DirPercentColor = 0x1F;
    config.DirPercentSignColor = 0x1B;
    config.DirBarLength = 10;
    config.DirBarX = 60;
    config.DirBarY = 24;
    SetText(config.DirForeChar, "*");
    SetText(config.DirBackChar, "-");
    config.DirForeColor = 0x1A;
    config.DirBackColor = 0x18;
  }

  // A file of `size` bytes (sparse) in FILES, stamped 2024-03-07 09:05.
  void MakeFile(const std::string& name, std::uintmax_t size) {
    // The file is written empty and then stretched, so sizes of several GiB take next to no disk
    // space. The time has to be set last, because resizing changes it.
    const auto path = host_.WriteFile("FILES/" + name, "");
    std::filesystem::resize_file(path, size);
    host_.SetFileTime("FILES/" + name, 2024, 3, 7, 9, 5, 30);
  }
  void MakeDir(const std::string& name) {
    // FILES itself is made too when it does not exist yet, so a test may begin with a directory.
    std::filesystem::create_directories(host_.SysDir() / "FILES" / name);
    host_.SetFileTime("FILES/" + name, 2024, 3, 7, 9, 5, 0);
  }

  // Lists `dir` and leaves the viewer; returns the listing file's lines, split at CR LF.
  std::vector<std::string> List(const std::string& dir, std::string_view keys = "q") {
    // The keys must be waiting before ViewDirectory runs, since it reads them during the call; the
    // host takes one snapshot for each.
    host_.Remote(keys);
    ViewDirectory(module_, dir);
    listing_ = host_.ReadFile("DIRLIST.TXT");
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass cuts one line and starts again past its CR LF. What follows the last break is
    // added after the loop even when empty, so "\r\n0 Entries Found." gives two lines, and a break
    // after the count would show up as an extra empty one.
    for (std::size_t end; (end = listing_.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(listing_.substr(start, end - start));
    }
    lines.push_back(listing_.substr(start));
    return lines;
  }

  // Declared before module_, which is built on it: members are initialised in the order of their
  // declaration.
  ViewerHost host_;
  Module module_{host_};
  std::string listing_;
};

TEST_F(DirectoryListing, DirectoriesThenFilesThenTheCountWithSizesInTheirUnits) {
  MakeDir("SUB");
  MakeDir("OTHER");
  // A unit is kept up to and including 1024 of it, and the division drops the remainder: 1024
  // bytes stay "1024b", 1025 become "1k", and 1048575 bytes are 1023.99k, shown as "1023k".
  const struct {
    const char* name;
    std::uintmax_t size;
    const char* field;
    const char* shown = nullptr;  // a name past 8.3 is listed as its alias
  } sizes[] = {
      {"S0", 0, "    0b"},
      {"S1024", 1024, " 1024b"},
      {"S1025", 1025, "    1k"},
      {"S1048575", 1048575, " 1023k"},
      {"S1048576", 1048576, " 1024k"},
      {"S1048577", 1048577, "    1M"},
      {"S1073741824", 1073741824, " 1024M", "S10737~1"},
      {"S1073741825", 1073741825, "    1G", "S10737~2"},
      {"S5G", 5 * 1073741824ULL + 1, "    5G"},  // past 4 GiB
      {"S9999G", 9999 * 1073741824ULL, " 9999G"},
  };
  std::vector<std::string> file_lines;
  for (const auto& s : sizes) {
    MakeFile(s.name, s.size);
    // The name padded to 12, a blank and the six-character size fill 19 columns, the width of a
    // directory line up to the end of "<DIR>".
    file_lines.push_back(Format("%-12s ", s.shown ? s.shown : s.name) + s.field + kStamp);
  }

  // The directory was made as FILES; asking for "files" shows that the search ignores case.
  const auto lines = List(host_.PathOf("files"));
  ASSERT_EQ(lines.size(), 4u + file_lines.size() + 2u);
  // The dot entries are compared without their stamps, whose times the test does not set.
  EXPECT_EQ(lines[0].substr(0, 19), ".             <DIR>");
  EXPECT_EQ(lines[1].substr(0, 19), "..            <DIR>");
  // Directories must come before files, but the order within either group is left open.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.begin() + 4),
              UnorderedElementsAreArray({std::string("SUB           <DIR>") + kStamp,
                                         std::string("OTHER         <DIR>") + kStamp}));
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 4, lines.end() - 2),
              UnorderedElementsAreArray(file_lines));
  EXPECT_EQ(lines[lines.size() - 2], "");
  // 2 dot entries, 2 directories and 10 files: the dot entries count too.
  EXPECT_EQ(lines.back(), "14 Entries Found.") << "no line break after the count";
}

TEST_F(DirectoryListing, DirectoryAndFileLinesShareTheirColumns) {
  MakeDir("SUB");
  MakeFile("README.TXT", 2048);
  const auto lines = List(host_.PathOf("FILES"));
  ASSERT_EQ(lines.size(), 6u);
  const std::string& dir = lines[2];
  const std::string& file = lines[3];
  EXPECT_EQ(dir, "SUB           <DIR> 07/03/2024 09:05");
  EXPECT_EQ(file, "README.TXT       2k 07/03/2024 09:05");
  EXPECT_EQ(dir.substr(14, 5), "<DIR>");               // columns 15 to 19
  EXPECT_EQ(file.substr(13, 5), "    2");              // columns 14 to 18, the number right-aligned
  EXPECT_EQ(file[18], 'k');                            // column 19
  EXPECT_EQ(dir.substr(20, 10), file.substr(20, 10));  // the date at 21 to 30
  EXPECT_EQ(dir.substr(31, 5), "09:05");
}

TEST_F(DirectoryListing, HiddenAndSystemEntriesAreNeitherListedNorCounted) {
  MakeFile("SHOWN.TXT", 10);
  MakeFile(".hidden", 10);
  MakeDir(".hiddir");
  const auto files = host_.SysDir() / "FILES";
  // A pipe and a link that leads nowhere are neither files nor directories, so they are left out
  // like the dot names.
  ASSERT_EQ(::mkfifo((files / "PIPE").c_str(), 0600), 0);
  std::filesystem::create_symlink("nowhere", files / "BROKEN");
  std::filesystem::create_symlink("SHOWN.TXT", files / "LINK.TXT");  // a link to a file is one
  const auto lines = List(host_.PathOf("FILES"));
  ASSERT_EQ(lines.size(), 6u);
  // The link shows its target's 10 bytes, not its own size, which would be 9, the length of
  // "SHOWN.TXT".
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.begin() + 4),
              UnorderedElementsAreArray({std::string("SHOWN.TXT       10b") + kStamp,
                                         std::string("LINK.TXT        10b") + kStamp}));
  EXPECT_EQ(lines.back(), "4 Entries Found.");
}

TEST_F(DirectoryListing, EmptyDirectoryHoldsTheTwoDotEntries) {
  MakeDir("EMPTY");
  const auto lines = List(host_.PathOf("FILES/EMPTY"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 19), ".             <DIR>");
  EXPECT_EQ(lines[1].substr(0, 19), "..            <DIR>");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "2 Entries Found.");
}

TEST_F(DirectoryListing, MissingDirectoryListsNothingAndIsShownAsUsual) {
  List(host_.PathOf("NOWHERE"));
  // Not even the dot entries are written, yet the file is made and opened for viewing.
  EXPECT_EQ(listing_, "\r\n0 Entries Found.");
  EXPECT_EQ(host_.CallsTo("OpenTextRead").size(), 1u);
  // The empty first line takes row 4, the top of the window, so the count stands on row 5.
  EXPECT_EQ(host_.snapshots[0].rows[5], Row("0 Entries Found."));
}

TEST_F(DirectoryListing, NamesWithControlAndForeignBytesAreShownSafelyOnOneLineEach) {
  MakeFile("A\x1b[2J", 1);
  MakeFile("B\nC", 2);
  // The literal is split because "\xffE" would be read as one longer hex escape.
  MakeFile(
      "D\xff"
      "E",
      3);
  MakeFile("F\x7f", 4);
  const auto lines = List(host_.PathOf("FILES"));
  ASSERT_EQ(lines.size(), 8u);
  std::vector<std::string> names;
  for (std::size_t i = 2; i < 6; ++i) names.push_back(lines[i].substr(0, 12));
  // Such names are no DOS names: they are listed as their aliases.
  EXPECT_THAT(names, ElementsAre("A__2J~1     ", "B_C~1       ", "D_E~1       ", "F_~1        "));
  // Bytes from 0x80 up pass, being letters in the PC set; CR and LF may appear as the line breaks.
  for (const char byte : listing_) {
    const auto value = static_cast<unsigned char>(byte);
    EXPECT_TRUE((value >= 0x20 && value != 0x7F) || byte == '\r' || byte == '\n')
        << "control byte " << int{value} << " in the listing";
  }
}

TEST_F(DirectoryListing, ListingIsPagedUnderTheDirSettingsWithTheWildcardPathAsTitle) {
  for (int n = 0; n < 30; ++n) MakeFile(Format("F%02d.TXT", n), 1);
  const auto lines = List(host_.PathOf("files"), "2dq");
  ASSERT_EQ(lines.size(), 34u);
  const auto& shots = host_.snapshots;
  ASSERT_EQ(shots.size(), 3u);
  // 34 pieces in an 18-row window: 18 * 100 / 34 = 52, 5 of 10 cells.
  EXPECT_EQ(shots[0].rows[24].substr(59, 10), "*****-----");
  EXPECT_EQ(shots[0].rows[24].substr(71, 4), " 52%");
  EXPECT_EQ(shots[0].rows[4].substr(0, 19), ".             <DIR>");
  EXPECT_EQ(shots[1].rows[4], Row(lines[18]));
  EXPECT_EQ(shots[1].rows[19], Row("32 Entries Found."));  // its row follows the empty one
  EXPECT_EQ(shots[1].rows[24].substr(71, 4), "100%");
  const std::string title = MakeWildcardPath(host_.PathOf("files"));
  // A long title keeps its last 40 characters; the two blanks before it come from DirPathX being
  // 3.
  const std::string tail = title.size() > 40 ? title.substr(title.size() - 40) : title;
  EXPECT_EQ(shots[0].rows[1], Row("  " + tail));
  EXPECT_EQ(host_.screen().At(3, 1).attribute, 0x1E);
  EXPECT_EQ(host_.screen().At(1, 4).attribute, 0x17);
  EXPECT_EQ(shots[0].rows[2], Row("")) << "no reading message, no wheel";
  EXPECT_THAT(host_.CallsTo("HostGotoXY"),
              ::testing::Not(::testing::Contains("HostGotoXY(16, 1)")));
  // The 'd' key hands the listing file to menu function 32, after which the background screen is
  // shown again.
  EXPECT_THAT(
      host_.CallsTo("HostMenuFunction"),
      ElementsAre("HostMenuFunction(5, \"DVIEW\")",
                  "HostMenuFunction(32, \"" +
                      Escaped("/A /F=" + host_.PathOf("DIRLIST.TXT") + " /I /N /Q /T ") + "\")",
                  "HostMenuFunction(5, \"DVIEW\")"));
}

TEST_F(DirectoryListing, ListingFileThatCannotBeCreatedIsReportedAndNotViewed) {
  // NODIR does not exist, so the file cannot be created; the last check makes sure that the
  // directory was not made on the way.
  SetText(module_.config.DirTempFile, host_.PathOf("NODIR/DIRLIST.TXT"));
  MakeFile("A.TXT", 1);
  // Drops the calls made during setup, so the checks below see those of ViewDirectory alone.
  host_.ClearCalls();
  ViewDirectory(module_, host_.PathOf("FILES"));
  EXPECT_THAT(host_.Printed(), ::testing::EndsWith("\n\nCannot Create the listing file !"));
  EXPECT_THAT(host_.CallsTo("OpenTextRead"), ::testing::IsEmpty());
  EXPECT_THAT(host_.CallsTo("HostMenuFunction"), ::testing::IsEmpty());
  EXPECT_FALSE(host_.Exists("NODIR"));
}

TEST_F(DirectoryListing, ListingFileIsRewrittenForEveryListing) {
  MakeFile("A.TXT", 1);
  MakeDir("EMPTY");
  List(host_.PathOf("FILES"));
  // This listing is shorter than the first, 4 lines against 6, so text left over from the first
  // would show as extra lines.
  const auto lines = List(host_.PathOf("FILES/EMPTY"));
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "2 Entries Found.");
}

}  // namespace
