// The data lines of the download and upload functions: paths with blanks stay whole.
#include "board/functions/data_line.h"
#include "board/functions/menu_function_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestovar::board {
namespace {

using ::testing::ElementsAreArray;

// DownloadNames lets /F= run on to the next option and strips the blanks at its end, so "/F=S:\my
// notes.txt /I" gives "S:\my notes.txt". Without /F= a blank ends a name unless it is quoted. A
// leading slash alone makes no option: "/srv/x.zip" is a name.
TEST(DataLine, DownloadNamesKeepTheBlanksOfAFileOption) {
  const struct {
    const char* label;
    const char* data;
    std::vector<std::string> names;
  } cases[] = {
      {"the viewer's line", "/A /F=S:\\my notes.txt /I /N /Q /T ", {"S:\\my notes.txt"}},
      {"path at the end", "/f=D:\\a  b.txt", {"D:\\a  b.txt"}},
      {"Linux path after /F=", "/F=/srv/my files/x /N", {"/srv/my files/x"}},
      {"plain words", "/N one.txt /A two.txt", {"one.txt", "two.txt"}},
      {"plain Linux path", "/N /A /srv/x.zip", {"/srv/x.zip"}},
      {"two file options", "/F=a b /F=c", {"a b", "c"}},
      {"a quoted name", "/N \"with space.txt\" two.txt", {"with space.txt", "two.txt"}},
      {"empty file option", "/F= /N", {}},
      {"options only", "/N /A", {}},
      {"nothing", "   ", {}},
  };
  for (const auto& row : cases) {
    // An empty list in the row demands an empty result, and the order of the names counts.
    EXPECT_THAT(DownloadNames(row.data), ElementsAreArray(row.names)) << row.label;
  }
}

// Quotes may open in the middle of a word and are removed: D:\UP\"a  b.txt" becomes one name with
// both blanks. A quote left open runs to the end, trailing blank included, and an empty pair gives
// no name.
TEST(DataLine, TypedNamesKeepTheBlanksInQuotes) {
  const struct {
    const char* typed;
    std::vector<std::string> names;
  } cases[] = {
      {"one.txt  two.txt", {"one.txt", "two.txt"}},
      {"\"with space.txt\" b", {"with space.txt", "b"}},
      {"D:\\UP\\\"a  b.txt\"", {"D:\\UP\\a  b.txt"}},
      {"\"open to the end ", {"open to the end "}},
      {"\"\"  ", {}},
  };
  for (const auto& row : cases) {
    EXPECT_THAT(QuotedWords(row.typed), ElementsAreArray(row.names)) << row.typed;
  }
}

// Blanks are trimmed at the ends but kept inside the directory. /D in either case turns describe
// off; /X is removed and leaves describe true.
TEST(DataLine, TheUploadDirectoryIsAllButTheOptions) {
  const struct {
    const char* label;
    const char* data;
    const char* directory;
    bool describe;
  } cases[] = {
      {"directory alone", "D:\\UPLOAD", "D:\\UPLOAD", true},
      {"with /D", "D:\\QUIET\\ /D", "D:\\QUIET\\", false},
      {"blanks kept", "  D:\\my  uploads\\ /d ", "D:\\my  uploads\\", false},
      {"option first", "/D /srv/up", "/srv/up", false},
      {"other options left out", "D:\\UP /X", "D:\\UP", true},
      {"options only", "/D", "", false},
      {"nothing", "", "", true},
  };
  for (const auto& row : cases) {
    const UploadLine line = ParseUploadLine(row.data);
    EXPECT_EQ(line.directory, row.directory) << row.label;
    EXPECT_EQ(line.describe, row.describe) << row.label;
  }
}

}  // namespace
}  // namespace kestovar::board
