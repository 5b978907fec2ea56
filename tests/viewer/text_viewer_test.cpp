// The paging viewer on the recording test host: pages, figures, bar, title, keys, download and
// going back, read off the screen model as it stood whenever a key came.
#include "viewer/text_viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/viewer/viewer_fixture.h"

namespace {

using kestovar::Format;
using kestovar::Module;
using kestovar::RunViewer;
using kestovar::TextViewerSettings;
using kestovar::ViewTextFile;
using kestovar::testing::Escaped;
using kestovar::testing::NumberedLines;
using kestovar::testing::Row;
using kestovar::testing::SetTextViewerLayout;
using kestovar::testing::Snapshot;
using kestovar::testing::ViewerHost;
using ::testing::ElementsAre;

// The window rows set by SetTextViewerLayout. Tests that change TVFirstLine or TVLastLine can't
// use ExpectPage, which walks these fixed rows.
constexpr int kFirstRow = 5;
constexpr int kLastRow = 24;

std::string Figure(const Snapshot& shot) {
  // Strings count from 0 and screen columns from 1: index 75 is column 76. The slice holds three
  // places for the number and the percent sign in column 79, as in " 44%".
  return shot.rows[3].substr(75, 4);
}
std::string Bar(const Snapshot& shot) {
  // Columns 50 to 69, the twenty cells of the bar.
  return shot.rows[3].substr(49, 20);
}
std::string BarOf(int filled) {
  return std::string(filled, '#') + std::string(20 - filled, '.');
}

// Rows 5 to 24 show "Line <first>" onwards for `count` rows, then blank rows.
void ExpectPage(const Snapshot& shot, int first, int count) {
  // Walks the whole window and not just the filled rows, so text left over from the page before is
  // caught. With first 41 and count 5, rows 5 to 9 hold lines and rows 10 to 24 must be blank.
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    const int shown = row - kFirstRow;
    const std::string expected = shown < count ? Format("Line %02d", first + shown) : "";
    EXPECT_EQ(shot.rows[row], Row(expected)) << "row " << row;
  }
}

// The record lines between two snapshots.
std::vector<std::string> CallsBetween(const ViewerHost& host, std::size_t from, std::size_t to) {
  // Takes from the record at `from` up to, but not including, the one at `to`. Both come from
  // Snapshot::calls.
  return {host.calls().begin() + static_cast<std::ptrdiff_t>(from),
          host.calls().begin() + static_cast<std::ptrdiff_t>(to)};
}

// True when nothing but polls happened between two snapshots: the keys changed nothing.
bool OnlyPolls(const ViewerHost& host, std::size_t from, std::size_t to) {
  for (const std::string& line : CallsBetween(host, from, to)) {
    if (line.rfind("HostPollKey", 0) != 0) return false;
  }
  return true;
}

// The pieces printed into the window: every HostPrint right after the window colour was set.
std::vector<std::string> WindowPrints(const ViewerHost& host, std::uint8_t colour,
                                      std::size_t from = 0, std::size_t to = SIZE_MAX) {
  // The record has no mark for window text, so the colour call directly before a print identifies
  // it. The test's window colour must therefore differ from the colours of other printed text in
  // the range searched.
  const std::string set = Format("HostSetColor(0x%02X)", colour);
  std::vector<std::string> prints;
  const auto& calls = host.calls();
  // Starts one past `from`, because each step looks back at the record before it. The default `to`
  // is cut to the length of the record.
  for (std::size_t i = from + 1; i < std::min(to, calls.size()); ++i) {
    if (calls[i - 1] == set && calls[i].rfind("HostPrint(", 0) == 0) prints.push_back(calls[i]);
  }
  return prints;
}

// Escapes the piece the way the record does, so a line break inside it can be compared.
std::string PrintOf(std::string_view piece) {
  return "HostPrint(\"" + Escaped(piece) + "\")";
}

// Holds one host and one module per test. host_ must stay declared before module_, since members
// are built in that order and module_ is initialised from it. Tests that loop over several cases
// build their own pair instead, to start each case with empty snapshots.
class TextViewer : public ::testing::Test {
 protected:
  TextViewer() { SetTextViewerLayout(module_.config); }

  // Writes the file, scripts the keys and views the file until the keys leave.
  void View(std::string_view bytes, std::string_view keys, std::string_view name = "T.TXT") {
    // The file and the keys must be in place before the viewer starts, because ViewTextFile
    // returns only when a key leaves it. The scripts here therefore end in q.
    host_.WriteFile(name, bytes);
    path_ = host_.PathOf(name);
    host_.Remote(keys);
    ViewTextFile(module_, path_);
  }
  const std::vector<Snapshot>& shots() const { return host_.snapshots; }

  ViewerHost host_;
  Module module_{host_};
  std::string path_;
};

// Each snapshot is taken as a key arrives, before the key acts, so shots()[i] shows the result of
// the keys before key i. The figures are pieces shown so far: 20 * 100 / 45 = 44, then 40 * 100 /
// 45 = 88. The bar follows from the figure: 88 * 20 / 100 = 17 cells.
TEST_F(TextViewer, FortyFiveLinesInTwentyRowsPageForwardAndBack) {
  View(NumberedLines(45), "228q");
  ASSERT_EQ(shots().size(), 4u);

  ExpectPage(shots()[0], 1, 20);
  EXPECT_EQ(Figure(shots()[0]), " 44%");
  EXPECT_EQ(Bar(shots()[0]), BarOf(8));

  ExpectPage(shots()[1], 21, 20);
  EXPECT_EQ(Figure(shots()[1]), " 88%");
  EXPECT_EQ(Bar(shots()[1]), BarOf(17));

  ExpectPage(shots()[2], 41, 5);
  EXPECT_EQ(Figure(shots()[2]), "100%");
  EXPECT_EQ(Bar(shots()[2]), BarOf(20));

  EXPECT_EQ(shots()[3].rows, shots()[1].rows) << "back one page: the same page and figure";
}

TEST_F(TextViewer, IndicatorsAndLinesTakeTheirColours) {
  View(NumberedLines(45), "q");
  const auto& screen = host_.screen();
  EXPECT_EQ(screen.At(1, kFirstRow).attribute, 0x07);
  EXPECT_EQ(screen.At(1, 2).attribute, 0x0E) << "title";
  // At 44 percent, columns 50 to 57 are filled, so columns 50 and 69 are sure to be one of each
  // kind.
  EXPECT_EQ(screen.At(50, 3).attribute, 0x0A) << "filled cell";
  EXPECT_EQ(screen.At(69, 3).attribute, 0x08) << "empty cell";
  EXPECT_EQ(screen.At(77, 3).attribute, 0x0F) << "figure";
  EXPECT_EQ(screen.At(79, 3).attribute, 0x0B) << "percent sign";
  EXPECT_THAT(host_.CallsTo("HostMenuFunction"), ElementsAre("HostMenuFunction(5, \"TVIEW\")"));
}

TEST_F(TextViewer, TitleShowsTheLastFortyCharactersOrIsPaddedToForty) {
  // The name alone has 60 characters, so this path is cut whatever the system directory is called.
  const std::string long_name = "a-directory-with-a-long-name/and-a-file-with-a-long-name.txt";
  for (const std::string& name : {std::string("T.TXT"), long_name}) {
    SCOPED_TRACE(name);
    ViewerHost host;
    Module module(host);
    SetTextViewerLayout(module.config);
    host.WriteFile(name, "x\n");
    host.Remote("q");
    const std::string path = host.PathOf(name);
    ViewTextFile(module, path);
    // Cutting keeps the end of the path, where the file name is. Padding gives a short title the
    // same width of 40.
    const std::string title = path.size() > 40 ? path.substr(path.size() - 40)
                                               : path + std::string(40 - path.size(), ' ');
    EXPECT_THAT(host.calls(), ::testing::Contains(PrintOf(title + "\n")));
    EXPECT_EQ(host.snapshots[0].rows[2], Row(title));
  }
}

// With no pieces there is nothing to divide by, and the figure must still be 100 with a full bar.
// Of the keys, only d acts, so its calls lie between the third and fourth snapshots.
TEST_F(TextViewer, EmptyFileShowsTheEndStateAndStillDownloads) {
  View("", "8xdq");
  ASSERT_EQ(shots().size(), 4u);
  ExpectPage(shots()[0], 1, 0);
  EXPECT_EQ(Figure(shots()[0]), "100%");
  EXPECT_EQ(Bar(shots()[0]), BarOf(20));
  EXPECT_TRUE(OnlyPolls(host_, shots()[0].calls, shots()[2].calls)) << "8 and x are ignored";
  EXPECT_THAT(
      host_.CallsTo("HostMenuFunction"),
      ElementsAre("HostMenuFunction(5, \"TVIEW\")",
                  "HostMenuFunction(32, \"" + Escaped("/A /F=" + path_ + " /I /N /Q /T ") + "\")",
                  "HostMenuFunction(5, \"TVIEW\")"));
  EXPECT_EQ(shots()[3].rows, shots()[0].rows);
}

// A last page that is exactly full does not yet count as the end: one more forward key opens a
// blank page, also at 100%, and 8 returns from there to the full one.
TEST_F(TextViewer, FileOfExactlyOneWindow) {
  View(NumberedLines(20), "28q");
  ASSERT_EQ(shots().size(), 3u);
  ExpectPage(shots()[0], 1, 20);
  EXPECT_EQ(Figure(shots()[0]), "100%");
  EXPECT_EQ(Bar(shots()[0]), BarOf(20));
  ExpectPage(shots()[1], 1, 0);
  EXPECT_EQ(Figure(shots()[1]), "100%");
  EXPECT_EQ(shots()[2].rows, shots()[0].rows);
}

TEST_F(TextViewer, FileShorterThanTheWindowShowsAtOnceWithTheEndState) {
  View(NumberedLines(7), "q");
  ExpectPage(shots()[0], 1, 7);
  EXPECT_EQ(Figure(shots()[0]), "100%");
}

TEST_F(TextViewer, IgnoredKeysChangeNothing) {
  // At page 0: previous page, Home, End, Ins, Del and a plain letter; at the end: next page by
  // every key of the map.
  View(NumberedLines(45),
       "8\x1b[H\x1b[K\x1b[R\x1b[Sx22"
       "26\x1b[C\x1b[Bq");
  // One snapshot per byte: 8 is number 0, the four escape sequences take 1 to 12, x is 13 and the
  // two paging keys are 14 and 15. Number 16 is therefore the first key to arrive on the last
  // page, and 24 is the q.
  ASSERT_EQ(shots().size(), 25u);
  EXPECT_TRUE(OnlyPolls(host_, shots()[0].calls, shots()[14].calls));
  ExpectPage(shots()[14], 1, 20);
  EXPECT_TRUE(OnlyPolls(host_, shots()[16].calls, shots()[24].calls));
  ExpectPage(shots()[24], 41, 5);
}

TEST_F(TextViewer, ArrowKeysAndDigitsPage) {
  // Forward twice, back twice, forward and back, with arrows and digits mixed. An arrow takes
  // three snapshots and a digit one, which gives the indexes below.
  View(NumberedLines(45),
       "\x1b[B"
       "6"
       "\x1b[A"
       "4"
       "\x1b[C"
       "\x1b[D"
       "q");
  // Snapshots are taken per byte: the page is on the screen when a key's first byte comes.
  ASSERT_EQ(shots().size(), 15u);
  ExpectPage(shots()[0], 1, 20);    // Down
  ExpectPage(shots()[3], 21, 20);   // 6
  ExpectPage(shots()[4], 41, 5);    // Up
  ExpectPage(shots()[7], 21, 20);   // 4
  ExpectPage(shots()[8], 1, 20);    // Right
  ExpectPage(shots()[11], 21, 20);  // Left
  ExpectPage(shots()[14], 1, 20);   // q
}

TEST_F(TextViewer, LeaveKeysLeaveFromBothStatesAndCloseTheFile) {
  // Counts the process's open descriptors through /proc, so this needs Linux. The iterator's own
  // descriptor is in both counts and cancels out.
  const auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  // The lone escape byte is also the first byte of every arrow key. Here nothing follows it, and
  // it has to be taken as a key of its own.
  for (const char* key : {"\x1b", "-", "Q", "q"}) {
    // 45 lines leave more pages to come, while 5 lines put the viewer in its end state at once.
    for (const int lines : {45, 5}) {
      SCOPED_TRACE(Escaped(key) + " with " + std::to_string(lines) + " lines");
      ViewerHost host;
      Module module(host);
      SetTextViewerLayout(module.config);
      host.WriteFile("T.TXT", NumberedLines(lines));
      // Each d opens the file anew, so three opens are expected in all. A descriptor left open by
      // a restart would show in the count as well as one left open by the leave key.
      host.Remote(std::string("dd") + key);
      const auto before = open_files();
      ViewTextFile(module, host.PathOf("T.TXT"));
      EXPECT_EQ(open_files(), before);
      EXPECT_EQ(host.snapshots.size(), 3u);
      EXPECT_EQ(host.CallsTo("OpenTextRead").size(), 3u);
    }
  }
}

TEST_F(TextViewer, LongLinesTakeOneRowPerPiece) {
  // Lengths around the limit of 79 characters per piece, line break included. 78 and the break fit
  // in one piece; 79 fill it and leave the break as a piece of its own; 80 spill one character;
  // 200 split into 79, 79 and 42.
  const std::string text = std::string(78, 'a') + "\n" + std::string(79, 'b') + "\n" +
                           std::string(80, 'c') + "\n" + std::string(200, 'd') + "\nend\n";
  View(text, "q");
  const std::vector<std::string> rows = {std::string(78, 'a'),
                                         std::string(79, 'b'),
                                         "",
                                         std::string(79, 'c'),
                                         "c",
                                         std::string(79, 'd'),
                                         std::string(79, 'd'),
                                         std::string(42, 'd'),
                                         "end"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(shots()[0].rows[kFirstRow + i], Row(rows[i])) << "row " << kFirstRow + i;
  }
  // Shows that a full piece is printed without an added line break; only the breaks of the file
  // itself appear.
  EXPECT_THAT(WindowPrints(host_, 0x07),
              ElementsAre(PrintOf(std::string(78, 'a') + "\n"), PrintOf(std::string(79, 'b')),
                          PrintOf("\n"), PrintOf(std::string(79, 'c')), PrintOf("c\n"),
                          PrintOf(std::string(79, 'd')), PrintOf(std::string(79, 'd')),
                          PrintOf(std::string(42, 'd') + "\n"), PrintOf("end\n")));
}

TEST_F(TextViewer, PiecesOfLongLinesCountForTheFigure) {
  // Rows 5 to 8. Counted as lines, the file would have 5 and the first figure would be 80, so 44
  // proves that pieces are counted. The second page gives 8 * 100 / 9 = 88.
  module_.config.TVLastLine = 8;  // four rows
  // 9 pieces: 4 on the first page, 4 * 100 / 9 = 44.
  View(std::string(78, 'a') + "\n" + std::string(79, 'b') + "\n" + std::string(80, 'c') + "\n" +
           std::string(200, 'd') + "\nend\n",
       "22q");
  EXPECT_EQ(Figure(shots()[0]), " 44%");
  EXPECT_EQ(Figure(shots()[1]), " 88%");
  EXPECT_EQ(Figure(shots()[2]), "100%");
  EXPECT_EQ(shots()[2].rows[kFirstRow], Row("end"));
}

TEST_F(TextViewer, CrLfIsOneLineBreakAndCtrlZEndsTheText) {
  // The carriage return must go before the text is cut into pieces: 78 characters and the break
  // then still fit in one piece of 79. The escape \x1A ends at the h only because h is no hex
  // digit; a following word that starts with a to f would be read into it.
  View("one\r\ntwo\r\n" + std::string(78, 'x') + "\r\n" + std::string(79, 'y') +
           "\r\n\x1Ahidden\r\n",
       "q");
  EXPECT_THAT(WindowPrints(host_, 0x07),
              ElementsAre(PrintOf("one\n"), PrintOf("two\n"), PrintOf(std::string(78, 'x') + "\n"),
                          PrintOf(std::string(79, 'y')), PrintOf("\n")));
  EXPECT_EQ(shots()[0].rows[kFirstRow + 5], Row(""));
}

TEST_F(TextViewer, DownloadSendsTheFileAndStartsOver) {
  View(NumberedLines(45), "2dq");
  ASSERT_EQ(shots().size(), 3u);
  // The whole argument string is compared, its trailing blank included.
  const std::string data_line = "/A /F=" + path_ + " /I /N /Q /T ";
  const auto& calls = host_.calls();
  const auto download =
      std::find(calls.begin(), calls.end(), "HostMenuFunction(32, \"" + Escaped(data_line) + "\")");
  // An ASSERT, since the lines below step to the records on either side of the one found.
  ASSERT_NE(download, calls.end());
  EXPECT_EQ(*(download - 1), "HostPrint(\"\\f\")") << "the screen is cleared first";
  EXPECT_EQ(*(download + 1), "HostPrint(\"\\f\")") << "then the viewer starts over";
  EXPECT_EQ(host_.CallsTo("OpenTextRead").size(), 2u);
  // The d came on the second page, so this shows that the restart also forgets the page.
  EXPECT_EQ(shots()[2].rows, shots()[0].rows) << "the first page again";
}

TEST_F(TextViewer, ReadingMessageAndSpinWheelWhileCounting) {
  for (const bool wheel : {false, true}) {
    SCOPED_TRACE(wheel);
    ViewerHost host;
    Module module(host);
    SetTextViewerLayout(module.config);
    module.config.TVShowSpinWheel = wheel ? 1 : 0;
    host.WriteFile("T.TXT", NumberedLines(6));
    host.Remote("q");
    ViewTextFile(module, host.PathOf("T.TXT"));
    // The message takes 15 columns and the wheel stands in column 16. Six pieces leave 2 modulo 4,
    // the upright bar.
    EXPECT_EQ(host.snapshots[0].rows[1], Row(wheel ? "Reading File...|" : "Reading File..."));
    const auto wheel_moves =
        std::count(host.calls().begin(), host.calls().end(), std::string("HostGotoXY(16, 1)"));
    EXPECT_EQ(wheel_moves, wheel ? 6 : 0);
    // One step per counted piece, in order: the frames of the counts 1 to 6.
    std::string frames;
    const auto& calls = host.calls();
    // Looks for the move, the colour and the print as three records in a row, and collects the
    // third. It starts at 2 because it looks back two records.
    for (std::size_t i = 2; i < calls.size(); ++i) {
      if (calls[i - 2] == "HostGotoXY(16, 1)" && calls[i - 1] == "HostSetColor(0x0F)") {
        frames += calls[i] + " ";
      }
    }
    EXPECT_EQ(frames, wheel ? "HostPrint(\"\\\\\") HostPrint(\"|\") HostPrint(\"/\") "
                              "HostPrint(\"-\") HostPrint(\"\\\\\") HostPrint(\"|\") "
                            : "");
    EXPECT_EQ(host.screen().At(1, 1).attribute, 0x0F);
    EXPECT_EQ(host.screen().At(2, 1).attribute, 0x07);
    if (wheel) {
      EXPECT_EQ(host.screen().At(16, 1).attribute, 0x0F);
    }
  }
}

TEST_F(TextViewer, WheelTurnsOncePerPieceAcrossLongFiles) {
  module_.config.TVShowSpinWheel = 1;
  View(NumberedLines(2501), "q");
  const auto moves =
      std::count(host_.calls().begin(), host_.calls().end(), std::string("HostGotoXY(16, 1)"));
  // The wheel must not skip steps on a longer file: one move for each piece.
  EXPECT_EQ(moves, 2501);
  EXPECT_EQ(shots()[0].rows[1], Row("Reading File...\\"));  // 2501 modulo 4 is 1
}

// A last row above the first one still has to give a window, namely the first row alone. Each
// piece is then a page, and 1 * 100 / 3 gives 33. The fourth page is blank, as with any file that
// fills its last page exactly.
TEST_F(TextViewer, LastLineAboveFirstLineIsAOneRowWindow) {
  module_.config.TVFirstLine = 10;
  module_.config.TVLastLine = 5;
  View(NumberedLines(3), "2228q");
  ASSERT_EQ(shots().size(), 5u);
  const struct {
    const char* row;
    const char* figure;
  } expected[] = {{"Line 01", " 33%"},
                  {"Line 02", " 66%"},
                  {"Line 03", "100%"},
                  {"", "100%"},
                  {"Line 03", "100%"}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shots()[i].rows[10], Row(expected[i].row));
    EXPECT_EQ(Figure(shots()[i]), expected[i].figure);
    // Starts at row 4, because the rows above hold the message, the title and the bar.
    for (int row = 4; row <= 25; ++row) {
      if (row != 10) {
        EXPECT_EQ(shots()[i].rows[row], Row("")) << row;
      }
    }
  }
  for (const std::string& clear : host_.CallsTo("HostGotoXY")) {
    // The title also starts in column 1, on row 2, and is the one exception. Any other move to
    // column 1 must go to row 10.
    if (clear.rfind("HostGotoXY(1, ", 0) == 0 && clear != "HostGotoXY(1, 2)") {
      EXPECT_EQ(clear, "HostGotoXY(1, 10)") << "only the window row is drawn and cleared";
    }
  }
}

TEST_F(TextViewer, FileThatCannotBeOpenedClearsTheScreenAndReturns) {
  host_.HostPrint("old text");
  // Leaves the old text on the screen but takes its print out of the record, so the whole record
  // can be compared below.
  host_.ClearCalls();
  ViewTextFile(module_, host_.PathOf("MISSING.TXT"));
  // The complete record: after the failed open there is no background, no title and no poll for a
  // key.
  EXPECT_THAT(host_.calls(),
              ElementsAre("HostPrint(\"\\f\")", "OpenTextRead(\"<sys>/MISSING.TXT\") -> 0"));
  EXPECT_EQ(host_.screen().RowText(1), Row(""));
}

TEST_F(TextViewer, BackFromFarPagesGoesThroughTheResumeTableToTheSamePage) {
  View(NumberedLines(3000), std::string(60, '2') + "8q");
  ASSERT_EQ(shots().size(), 62u);
  // 59 forward keys have acted by now, so 59 * 20 = 1180 pieces come before this page. The
  // sixtieth goes one page further, and 8 has to find this page again.
  ExpectPage(shots()[59], 1181, 20);
  EXPECT_EQ(shots()[61].rows, shots()[59].rows);
  EXPECT_EQ(Figure(shots()[61]), " 40%");  // 1200 * 100 / 3000
}

TEST_F(TextViewer, BackOverAThinnedResumeTableGivesTheSamePieces) {
  // 300,000 pieces of varied length fill the table past its capacity, so that it thins; a
  // 30,000-row window (rows past the screen are the host's to clamp) pages it in ten steps.
  std::string text;
  // The lengths run from 0 to 6, so each line is one piece, and neighbouring lines differ. A
  // return that is one piece off therefore changes what is printed.
  for (int n = 0; n < 300'000; ++n)
    text += std::string(static_cast<std::size_t>(n % 7), 'z') + "\n";
  module_.config.TVFirstLine = 1;
  module_.config.TVLastLine = 30'000;
  View(text, std::string(8, '2') + "2" + "8" + "q");
  ASSERT_EQ(shots().size(), 11u);
  // Page 8 as first shown (between the 8th and 9th key) and again after going back from page 9.
  const auto first = WindowPrints(host_, 0x07, shots()[7].calls, shots()[8].calls);
  const auto again = WindowPrints(host_, 0x07, shots()[9].calls, shots()[10].calls);
  ASSERT_EQ(first.size(), 30'000u);
  EXPECT_EQ(again, first);
  // Eight pages of 30,000 come before this one. 240,000 modulo 7 is 5, so the page starts with
  // five letters.
  EXPECT_EQ(first.front(), PrintOf(std::string(240'000 % 7, 'z') + "\n"));
}

// A reference for the pieces: the text translated as DOS text mode reads it (CR LF to LF, ended
// by Ctrl-Z), read back with fgets into an 80-byte buffer.
std::vector<std::string> FgetsPieces(std::string_view bytes) {
  std::string translated;
  // Ctrl-Z ends the text wherever it stands. A carriage return is dropped only directly before a
  // line feed, so a lone one stays, as does the first of two before a line feed.
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    translated += bytes[i];
  }
  // tmpfile opens in binary mode, so the text is not translated a second time. The file is removed
  // when it is closed.
  std::FILE* file = std::tmpfile();
  std::fwrite(translated.data(), 1, translated.size(), file);
  std::rewind(file);
  std::vector<std::string> pieces;
  // fgets keeps one byte for the closing zero, which leaves pieces of at most 79 characters. Each
  // piece is copied as a C string, so the input must not contain zero bytes.
  char buffer[80];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) pieces.emplace_back(buffer);
  std::fclose(file);
  return pieces;
}

TEST_F(TextViewer, PiecesMatchFgetsOnEveryAwkwardLengthAndSplit) {
  // Every length from 0 to 240 with LF and with CR LF, lines split across the reader's blocks,
  // a lone CR, CR LF across a 79 boundary, and a last line without a break.
  std::string text;
  for (std::size_t length = 0; length <= 240; ++length) {
    text += std::string(length, static_cast<char>('a' + length % 26)) + "\n";
    text += std::string(length, static_cast<char>('A' + length % 26)) + "\r\n";
  }
  // The lengths again past the 256 KiB and 512 KiB marks, where a CR LF and an LF end the
  // text so far: a reader that refills a block buffer meets them around its refills.
  const std::string lengths = text;
  for (const std::size_t block_end : {std::size_t{256} << 10, std::size_t{512} << 10}) {
    while (text.size() < block_end - 200) text += lengths.substr(0, block_end - 200 - text.size());
    // Fills up to one byte before the mark. At 256 KiB the carriage return is then the last byte
    // before the mark and its line feed the first one after it; at 512 KiB the line feed itself is
    // the last byte. The loop above stops 200 bytes short, so the size subtracted here never
    // exceeds the mark.
    text +=
        std::string(block_end - 1 - text.size(), 'f') + (block_end == (256 << 10) ? "\r\n" : "\n");
  }
  // 157 letters split into 79 and 78, so the second piece is exactly full once its break has
  // shrunk to one character. The text ends in two lone carriage returns and a word without a
  // break.
  text += lengths + "lone\rcr\r\n" + std::string(157, 'k') + "\r\n\r\n\n\r\rlast";
  module_.config.TVFirstLine = 1;
  module_.config.TVLastLine = 30'000;
  // No other field of the layout uses this colour, so WindowPrints picks out window text alone.
  // The window of 30,000 rows takes the whole text on one page, and a single q is enough.
  module_.config.TVColor = 0x1F;
  View(text, "q");
  std::vector<std::string> expected;
  for (const std::string& piece : FgetsPieces(text)) expected.push_back(PrintOf(piece));
  EXPECT_EQ(WindowPrints(host_, 0x1F), expected);
}

}  // namespace
