// The sysop screen on the recording test host: the key loop, the seven items, the log lines and
// the closing sequence.
#include "sysop/sysop_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sysop/closing_sequence.h"
#include "sysop/menu_catalogue.h"
#include "tests/support/test_host.h"

namespace kestovar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Each arrow is three remote bytes that begin with Esc, while a bare "\x1b" in a script is the Esc
// key itself. The module's key reader has to join the three bytes into one key, so these strings
// test that step too.
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kLeft = "\x1b[D";

// Hot keys of items 1 to 7: none of them is a navigation key.
constexpr const char* kHotKeys[] = {"V", "D", "L", "U", "M", "P", "T"};

// A fresh host and module with an INI file that gives every item plain, telling texts.
class Screen {
 public:
  // The defaults let a run end by itself: with WaitAfterExecution and ReturnTo both "No", one
  // started item is enough for SysopScreen to return. A test that sets ReturnTo to "Yes" must also
  // script a key that leaves the menu.
  Screen() {
    ini_ = {
        {"OperatingSystem", "9"},       {"ClearScreen", "Yes"},   {"JumpToLine", "12"},
        {"WaitAfterExecution", "No"},   {"ReturnTo", "No"},       {"AskUploadDescription", "Yes"},
        {"ShowMenuFunctionMenu", "No"}, {"MFDataLineLine", "20"}, {"MFMenuFirstLine", "3"},
        {"MFDisplayOnScreen", "10"},    {"MFManualLine", "22"},   {"MFViewANSI", "MFMENU"}};
    // Each item gets its own row, 5 + i, so items 1 to 7 stand on rows 6 to 12 in column 10.
    for (int i = 1; i <= 7; ++i) {
      const std::string n = std::to_string(i);
      // Normal and highlighted forms that tell the items apart in the printed bytes.
      ini_["MenuNormal_" + n] = "n" + n;
      // HighlightsIn recognises exactly this form, "H" and the item digit. If this text changes,
      // that scan must change with it.
      ini_["MenuHigh_" + n] = "H" + n;
      ini_["MenuX_" + n] = "10";
      ini_["MenuY_" + n] = std::to_string(5 + i);
      const std::string upper = kHotKeys[i - 1];
      ini_["MenuHotkeyUpper_" + n] = upper;
      // Adding 32 gives the lower-case letter only for ASCII A to Z ('V' 0x56 becomes 'v' 0x76),
      // so the entries of kHotKeys must stay capital letters.
      ini_["MenuHotkeyLower_" + n] = std::string(1, static_cast<char>(upper[0] + 32));
    }
  }

  // Takes effect only if called before Open, which writes the file. An upper-case hot key set here
  // leaves the lower-case one as the constructor made it.
  void Set(const std::string& key, const std::string& value) { ini_[key] = value; }

  // Writes KESTOVAR.INI from the keys and opens the sysop screen.
  void Open() {
    // SysopScreen runs to its end inside this call, so remote keys and input answers must be
    // scripted beforehand. A run that asks for more keys than the script holds ends in
    // ScriptExhausted instead of hanging.
    std::string text;
    for (const auto& [key, value] : ini_) text += key + " = \"" + value + "\"\r\n";
    host_.WriteFile("KESTOVAR.INI", text);
    SysopScreen(module_);
  }

  // The items printed in their highlighted form, in order.
  std::vector<int> Highlights() const { return HighlightsIn(host_.Printed()); }

  // Scans raw printed bytes for 'H' followed by '1' to '7', so "n1H2n3H2" gives {2, 2}. Repeated
  // drawings of the same item count each time, and any other printed text with such a pair would
  // count as well.
  static std::vector<int> HighlightsIn(std::string_view printed) {
    std::vector<int> items;
    for (std::size_t at = 0; at + 1 < printed.size(); ++at) {
      if (printed[at] == 'H' && printed[at + 1] >= '1' && printed[at + 1] <= '7') {
        items.push_back(printed[at + 1] - '0');
      }
    }
    return items;
  }

  // The item whose module started: the one highlighted last before the first screen clear.
  int StartedItem() const {
    // Without a '\f' find gives npos and the whole output is searched. With no highlight at all
    // the result is 0, which is no item's number.
    const std::string& printed = host_.Printed();
    const auto highlights = HighlightsIn(std::string_view(printed).substr(0, printed.find('\f')));
    return highlights.empty() ? 0 : highlights.back();
  }

  // Opening the menu itself requests HostMenuFunction(5, "KESTOVAR"), so a list of size 1 means
  // that the chosen item requested nothing.
  std::vector<std::string> MenuFunctions() const { return host_.CallsTo("HostMenuFunction"); }

  // The node's activity text as the activity file holds it.
  std::string NodeActivity() const {
    // Reads from offset 0, which goes with the host's default node number 1. At most 31 bytes are
    // taken, fewer from a short file, and the text ends at the first NUL, so a record starting
    // with NUL gives "".
    const std::string file = host_.ReadFile("VESPRA.ON");
    const std::string record = file.substr(0, std::min<std::size_t>(file.size(), 31));
    return record.substr(0, record.find('\0'));
  }

  // Every line input is preceded by HostInputMode(3).
  void ExpectInputModeBeforeEveryInput() const {
    // The open parenthesis in the prefix keeps HostInputMode lines from matching. The ASSERT
    // guards calls[i - 1] against i = 0. A run without any line input passes, so callers check the
    // HostInput calls separately.
    const auto& calls = host_.calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind("HostInput(", 0) != 0) continue;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(calls[i - 1], "HostInputMode(3)") << "before " << calls[i];
    }
  }

  // Must stay declared before module_: members are initialised in declaration order, and module_
  // is built from host_. Destruction runs the other way, so the module goes first.
  TestHost host_;
  Module module_{host_};
  std::map<std::string, std::string> ini_;
};

// Each TEST_F gets a new Screen through this base. The table-driven tests use plain TEST and build
// a Screen per row, so no row inherits keys, log lines or screen contents from another.
class SysopScreenTest : public ::testing::Test, public Screen {};

// ---- the key loop

struct KeyCase {
  const char* label;
  std::map<std::string, std::string> keys;  // INI overrides
  std::string typed;
  int started;
  // Covers the whole run, starting with the first drawing. Each key read adds one entry, and each
  // hot-key match adds one before that. "P" gives 1 at the start, 6 on the match, 6 after the key
  // and 6 after the queued Enter: {1, 6, 6, 6}.
  std::vector<int> highlights;
  // A hot key does not start its item directly: it stores an Enter that the loop then reads. Two
  // matching items store two, though the first one read already starts the item. No row ends with
  // Esc on the menu, so the closing sequence's own Enter never enters this count.
  std::size_t queued_enters;
};

TEST(SysopScreenKeys, KeysChooseTheItemThatStarts) {
  const std::vector<KeyCase> cases = {
      {"Enter on the first item", {}, "\r", 1, {1, 1}, 0},
      {"other keys change nothing", {}, "z9\r", 1, {1, 1, 1, 1}, 0},
      {"upper-case hot key, highlighted first", {}, "P", 6, {1, 6, 6, 6}, 1},
      {"lower-case hot key", {}, "u", 4, {1, 4, 4, 4}, 1},
      {"digits 2 and 6 move on", {}, "26\r", 3, {1, 2, 3, 3}, 0},
      {"Down and Right move on, Left back",
       {},
       std::string(kDown) + kRight + kLeft + "\r",
       2,
       {1, 2, 3, 2, 2},
       0},
      {"Up on 1 wraps to 7, Down on 7 back to 1",
       {},
       std::string(kUp) + kDown + "\r",
       1,
       {1, 7, 1, 1},
       0},
      {"8 on 1 wraps to 7, 4 goes back, 2 and 6 wrap forward",
       {},
       "8426\r",
       1,
       {1, 7, 6, 7, 1, 1},
       0},
      {"seven Downs come round to 1",
       {},
       std::string(kDown) + kDown + kDown + kDown + kDown + kDown + kDown + "\r",
       1,
       {1, 2, 3, 4, 5, 6, 7, 1, 1},
       0},
      {"a hot key that is a navigation digit selects, then moves",
       {{"MenuHotkeyUpper_3", "6"}},
       "6",
       4,
       {1, 3, 4, 4},
       1},
      {"two items sharing a hot key: the later stays current, one Enter each",
       {{"MenuHotkeyUpper_2", "X"}, {"MenuHotkeyUpper_6", "X"}},
       "X",
       6,
       {1, 2, 6, 6, 6},
       2},
      {"an empty hot key matches an extended key, which then moves on",
       {{"MenuHotkeyUpper_4", ""}},
       std::string(kDown),
       5,
       {1, 4, 5, 5},
       1},
      {"an empty hot key matches no plain key",
       {{"MenuHotkeyUpper_4", ""}},
       "z\r",
       1,
       {1, 1, 1},
       0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    Screen s;
    // Overrides must be in place before Open writes the INI file.
    for (const auto& [key, value] : c.keys) s.Set(key, value);
    s.host_.Remote(c.typed);
    s.Open();
    EXPECT_EQ(s.StartedItem(), c.started);
    EXPECT_THAT(s.Highlights(), ElementsAreArray(c.highlights));
    EXPECT_EQ(s.host_.CallsTo("StoreKeystroke").size(), c.queued_enters);
  }
}

TEST_F(SysopScreenTest, WithoutClearScreenTheModuleStartsAtJumpToLine) {
  Set("ClearScreen", "No");
  host_.Remote("L");
  Open();
  const std::string log = host_.CallLog();
  EXPECT_THAT(log, HasSubstr("HostGotoXY(1, 12)\nHostMenuFunction(32, \"/N /A\")"));
  EXPECT_THAT(host_.Printed(), Not(HasSubstr("\f")));
}

// ---- after a module: WaitAfterExecution and ReturnTo

struct AfterCase {
  const char* wait;
  const char* return_to;
};

TEST(SysopScreenAfterModule, WaitAndReturnFollowTheirSettings) {
  for (const AfterCase& c : {AfterCase{"No", "No"}, AfterCase{"Yes", "No"}, AfterCase{"No", "Yes"},
                             AfterCase{"Yes", "Yes"}}) {
    SCOPED_TRACE(std::string("WaitAfterExecution ") + c.wait + ", ReturnTo " + c.return_to);
    Screen s;
    s.Set("WaitAfterExecution", c.wait);
    s.Set("ReturnTo", c.return_to);
    // The "\r" is scripted only when the menu also returns. HostWaitKeys drops keys it does not
    // accept, so without the "\r" it would consume the Esc meant for the menu. When the run ends
    // after the wait, the empty script already yields the first accepted key.
    const bool wait = std::string(c.wait) == "Yes";
    const bool back = std::string(c.return_to) == "Yes";
    // Item 3, then Esc on the menu when it comes back; the wait for Enter takes the "\r".
    s.host_.Remote(std::string("L") + (wait && back ? "\r" : "") + (back ? "\x1b" : ""));
    s.Open();
    std::vector<std::string> expected = {"HostMenuFunction(5, \"KESTOVAR\")",
                                         "HostMenuFunction(32, \"/N /A\")"};
    if (back) expected.emplace_back("HostMenuFunction(5, \"KESTOVAR\")");
    EXPECT_THAT(s.MenuFunctions(), ElementsAreArray(expected));
    EXPECT_EQ(s.host_.CallsTo("HostWaitKeys").size(), wait ? 1u : 0u);
    if (wait) {
      EXPECT_THAT(s.host_.CallLog(),
                  HasSubstr("HostMenuFunction(32, \"/N /A\")\nHostPrint(\"\\n\\n\")\n"));
    }
    // Ending after a module empties the node's activity; Esc leaves it in place.
    EXPECT_EQ(s.NodeActivity(), back ? "Using Kestovar" : "");
    if (back) {
      // The configuration is read again and the item just run is the one highlighted.
      const std::string& printed = s.host_.Printed();
      // Item 7's normal form was last printed when the menu was drawn for the second time, so the
      // first highlight after it belongs to the returned menu. The check for npos comes first
      // because substr would throw on it.
      const auto after = printed.rfind("n7");
      ASSERT_NE(after, std::string::npos);
      EXPECT_EQ(Screen::HighlightsIn(std::string_view(printed).substr(after)).front(), 3);
      // One FindFirst goes with each reading of the configuration: one at the start and one on
      // return.
      EXPECT_EQ(s.host_.CallsTo("FindFirst").size(), 2u);
    }
  }
}

TEST_F(SysopScreenTest, ANewCallStartsOnItemOne) {
  // Two Downs lead from item 1 to 3, and Esc leaves 3 in the module's state. The second call uses
  // the same module, so it would start on 3 if SysopScreen did not reset the item.
  host_.Remote(std::string(kDown) + kDown + "\x1b");
  Open();
  EXPECT_EQ(module_.sysop.current_item, 3);
  // Otherwise the second run would read this Enter before the scripted one.
  host_.keyboard().clear();  // the Enter the closing sequence left for the host
  host_.Remote("\r");
  // Printed() keeps growing over both runs; this offset separates the second run's output from the
  // first.
  const std::size_t before = host_.Printed().size();
  SysopScreen(module_);
  EXPECT_EQ(HighlightsIn(std::string_view(host_.Printed()).substr(before)).front(), 1);
}

TEST_F(SysopScreenTest, IsMarkedOpenWhileItRunsAndClosedAfterARunEnding) {
  // The menu-function callback gives the test control in the middle of a run. It fires twice, for
  // 5 when the menu opens and for 32 when item 3 starts, hence two entries. The throw at 32 then
  // shows that the open mark is cleared even when an exception leaves the screen.
  std::vector<bool> open_during;
  host_.on_menu_function = [&](int number, std::string_view) {
    open_during.push_back(module_.sysop.open);
    if (number == 32) throw RunEnding(RunEnding::kOrdinary);
    return 1;
  };
  host_.Remote("L");
  EXPECT_THROW(Open(), RunEnding);
  EXPECT_THAT(open_during, ElementsAre(true, true));
  EXPECT_FALSE(module_.sysop.open);

  // An empty function restores the default answer of 1. The run that follows shows that the same
  // module can open the screen again after a run ending.
  host_.on_menu_function = nullptr;
  host_.Remote("\x1b");
  SysopScreen(module_);
  EXPECT_FALSE(module_.sysop.open);
}

// ---- the closing sequence

TEST_F(SysopScreenTest, EscPlaysTheClosingSequence) {
  host_.Remote("\x1b");
  Open();
  const auto& calls = host_.calls();
  const auto start = std::find(calls.begin(), calls.end(), "HostSetColor(0x00)");
  // The expected list has 42 lines: 20 rows (24 down to 5) with two calls each, then the stored
  // Enter and the clear. With the colour call at start that makes 43, so this bound keeps the
  // range below inside the record. If the colour call is missing, the distance is 0 and the test
  // stops here.
  ASSERT_GT(calls.end() - start, 43);
  std::vector<std::string> expected;
  for (int line = 24; line >= 5; --line) {
    expected.push_back("HostGotoXY(1, " + std::to_string(line) + ")");
    expected.emplace_back("HostClearEol()");
  }
  expected.emplace_back("StoreKeystroke(0x0D) -> 1");
  expected.emplace_back("HostPrint(\"\\f\")");
  EXPECT_THAT(std::vector<std::string>(start + 1, start + 1 + static_cast<long>(expected.size())),
              ElementsAreArray(expected));
  EXPECT_THAT(host_.CallsTo("HostDelay"),
              ElementsAre("HostDelay(100)", "HostDelay(100)", "HostDelay(100)", "HostDelay(250)"));
  EXPECT_THAT(host_.CallLog(), HasSubstr("HostGotoXY(71, 2)\nHostPrint(\"1.0\\n\")"));

  // The Enter is left for the host; the activity written at the start stays.
  EXPECT_EQ(host_.keyboard().size(), 1u);
  EXPECT_EQ(NodeActivity(), "Using Kestovar");
  EXPECT_THAT(MenuFunctions(), ElementsAre("HostMenuFunction(5, \"KESTOVAR\")"));

  board::ScreenModel& screen = host_.screen();
  // The bar is 79 columns wide, and column 80 stays blank.
  EXPECT_EQ(screen.Text(1, 1, 80), std::string(79, '\xDC') + " ");
  EXPECT_EQ(screen.At(1, 1).attribute, 0x0F);
  EXPECT_EQ(screen.Text(1, 3, 79), std::string(79, '\xDF'));
  EXPECT_EQ(screen.At(79, 3).attribute, 0x08);
  // The credit line fills columns 27 to 53, leaving 26 columns on either side within the 79-column
  // bar. Columns 27 and 53 are therefore its first and last characters.
  EXPECT_EQ(screen.Text(27, 4, 27), std::string(kCreditLine));
  EXPECT_EQ(screen.At(27, 4).attribute, 0x07);
  EXPECT_EQ(screen.At(53, 4).attribute, 0x07);
}

TEST_F(SysopScreenTest, TitleLineKeepsItsColumnsAndColours) {
  host_.Remote("\x1b");
  Open();
  board::ScreenModel& screen = host_.screen();
  // Offsets into this string are one less than screen columns: offset 25 is column 26, where the
  // "K" stands.
  const std::string title = screen.Text(1, 2, 79);
  EXPECT_EQ(title.substr(0, 4), "    ");
  EXPECT_EQ(title.substr(4, kMakerName.size()), std::string(kMakerName));
  EXPECT_EQ(title.substr(25, 16), "K e s t o v a r ");
  EXPECT_EQ(title.substr(62, 7), "Version");
  EXPECT_EQ(title.substr(69, 10), " 1.0      ");

  struct Expected {
    int column;
    std::uint8_t attribute;
  };
  // All the attributes share background 7 and differ in the foreground digit. The columns are
  // picked at colour changes: 63 is the "V" of "Version" in 0x7F and 64 the "e" in 0x70, while 71
  // and 73 are the digits of "1.0".
  for (const Expected& e :
       {Expected{1, 0x70}, Expected{5, 0x7F}, Expected{6, 0x70}, Expected{9, 0x7F},
        Expected{26, 0x79}, Expected{28, 0x71}, Expected{40, 0x71}, Expected{50, 0x70},
        Expected{63, 0x7F}, Expected{64, 0x70}, Expected{69, 0x70}, Expected{70, 0x70},
        Expected{71, 0x7F}, Expected{73, 0x7F}, Expected{79, 0x7F}}) {
    EXPECT_EQ(screen.At(e.column, 2).attribute, e.attribute) << "column " << e.column;
  }
}

// ---- item 1: the text viewer

TEST_F(SysopScreenTest, ItemOneLogsAMissingFile) {
  // The path appears in two forms below: the call record escapes it, so each backslash is doubled,
  // while the log lines hold it as typed.
  host_.Lines({"C:\\NOWHERE\\READ.ME"});
  host_.Remote("V");
  Open();
  EXPECT_THAT(host_.CallsTo("HostInput"),
              ElementsAre("HostInput(70, 2) -> \"C:\\\\NOWHERE\\\\READ.ME\""));
  ExpectInputModeBeforeEveryInput();
  EXPECT_THAT(host_.log_lines(), ElementsAre("Kestovar 1.0 - ASCII Text File Viewer module",
                                             "Kestovar : C:\\NOWHERE\\READ.ME was not found!"));
  EXPECT_THAT(host_.Printed(), HasSubstr("Enter a Path and Filename :\n"));
  EXPECT_THAT(host_.Printed(), HasSubstr("\n\nFile does not Exist !"));
}

TEST_F(SysopScreenTest, ItemsOneTwoAndSixReportAnEmptyInput) {
  for (const char* hot_key : {"V", "D", "P"}) {
    SCOPED_TRACE(hot_key);
    Screen s;
    // No answers are scripted, so HostInput gives "" at the first prompt.
    s.host_.Remote(hot_key);
    s.Open();
    EXPECT_THAT(s.host_.Printed(), HasSubstr("\n\nNothing Entered !"));
    EXPECT_THAT(s.host_.log_lines(), IsEmpty());
    EXPECT_EQ(s.MenuFunctions().size(), 1u);
  }
}

TEST_F(SysopScreenTest, ItemOneViewsAFileThatExists) {
  // WriteFile returns the full path in the temporary directory, which is then typed at the prompt
  // so that the viewer opens a real file.
  const std::string path = host_.WriteFile("READ.ME", "one\r\ntwo\r\n").string();
  host_.Lines({path});
  host_.Remote("V\x1b");  // Esc ends the viewer
  Open();
  EXPECT_THAT(host_.log_lines(), IsEmpty());
  EXPECT_THAT(host_.Printed(), Not(HasSubstr("does not")));
  EXPECT_THAT(host_.CallsTo("OpenTextRead"), Not(IsEmpty()));  // the viewer read the file
}

// ---- item 2: the directory viewer

TEST_F(SysopScreenTest, ItemTwoAsksForTheDirectory) {
  host_.Lines({""});
  host_.Remote("D");
  Open();
  EXPECT_THAT(host_.Printed(), HasSubstr("Enter a Directory to view  :\n"));
  EXPECT_THAT(host_.CallsTo("HostInput"), ElementsAre("HostInput(70, 2) -> \"\""));
  ExpectInputModeBeforeEveryInput();
}

// ---- item 4: upload

struct UploadCase {
  const char* label;
  std::string typed;
  const char* ask_description;
  // The data line of menu function 33: the typed directory, or the host's own when nothing is
  // typed, with " /D" added when no description is asked for.
  std::string expected_data;
};

TEST(SysopScreenUpload, RequestsTheUploadDirectory) {
  const std::vector<UploadCase> cases = {
      {"typed, description asked", "D:\\IN", "Yes", "D:\\IN"},
      {"typed, no description", "D:\\IN", "No", "D:\\IN /D"},
      {"empty, description asked: the host's directory alone", "", "Yes", "C:\\UPLOAD\\"},
      {"empty, no description", "", "No", "C:\\UPLOAD\\ /D"},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.label);
    Screen s;
    s.Set("AskUploadDescription", c.ask_description);
    s.host_.Lines({c.typed});
    s.host_.Remote("U");
    s.Open();
    EXPECT_THAT(s.MenuFunctions(),
                ElementsAre("HostMenuFunction(5, \"KESTOVAR\")",
                            "HostMenuFunction(33, \"" + Escaped(c.expected_data) + "\")"));
    EXPECT_THAT(s.host_.CallsTo("HostInput"),
                ElementsAre("HostInput(70, 2) -> \"" + Escaped(c.typed) + "\""));
    // Comparing with standard checks both directions: the notice must appear for an empty input
    // and must be absent for a typed directory.
    const bool standard = c.typed.empty();
    EXPECT_EQ(s.host_.Printed().find("\n\nUploading to Standard Directory !") != std::string::npos,
              standard);
    EXPECT_THAT(s.host_.log_lines(), IsEmpty());
  }
}

TEST_F(SysopScreenTest, UploadDirectoryIsReadNoFurtherThanTheHostRecord) {
  // The directory text runs to the end of the host record without a terminator.
  std::fill(host_.host_config.begin() + 0x12C, host_.host_config.end(), 'U');
  Set("AskUploadDescription", "No");
  host_.Remote("U");
  Open();
  // The text starts at 0x12C (300) in a record of 0x200 (512) bytes, so exactly 212 characters are
  // expected before " /D".
  const std::string directory(host_.host_config.size() - 0x12C, 'U');
  EXPECT_EQ(MenuFunctions().back(), "HostMenuFunction(33, \"" + directory + " /D\")");
}

// ---- item 5: a host menu function

TEST_F(SysopScreenTest, ItemFiveByTypedNumberLogsTheEmptyNameBeforeAnyPick) {
  // The answers are used in prompt order: first the function number, then the data line. No
  // catalogue has been loaded, so the name is empty and the log line has two blanks after the
  // dash.
  host_.Lines({"42", "ONE TWO"});
  host_.Remote("M");
  Open();
  EXPECT_THAT(host_.CallsTo("HostInput"),
              ElementsAre("HostInput(2, 3) -> \"42\"", "HostInput(70, 0) -> \"ONE TWO\""));
  ExpectInputModeBeforeEveryInput();
  EXPECT_THAT(host_.Printed(), HasSubstr("Enter the Menu Function :\n"));
  EXPECT_THAT(host_.Printed(), HasSubstr("\n\nEnter the Data Line :\n"));
  EXPECT_THAT(host_.log_lines(), ElementsAre("Kestovar 1.0 - Preform MenuFunction module",
                                             "Kestovar : Executing #42 -  (Data : ONE TWO)"));
  EXPECT_EQ(MenuFunctions().back(), "HostMenuFunction(42, \"ONE TWO\")");
  // The "Executing" notice and its delay belong to the catalogue path; a typed number goes
  // straight to the request.
  EXPECT_THAT(host_.CallsTo("HostDelay"), IsEmpty());
  EXPECT_THAT(host_.Printed(), Not(HasSubstr("Executing")));
}

TEST_F(SysopScreenTest, ItemFiveByTypedNumberNamesWhatTheCatalogueInMemoryHolds) {
  const std::string name = "Download a file";
  // Function n has its name at 200 + 40 * n, so function 7 starts at byte 480. The name is put
  // straight into the module's memory, since on this path the log takes it from there without
  // KESTOVAR.DAT.
  std::copy(name.begin(), name.end(), module_.catalogue.bytes.begin() + 200 + 40 * 7);
  host_.Lines({"7", ""});
  host_.Remote("M");
  Open();
  EXPECT_THAT(host_.log_lines(),
              ElementsAre("Kestovar 1.0 - Preform MenuFunction module",
                          "Kestovar : Executing #7 - Download a file (Data : )"));
  EXPECT_EQ(MenuFunctions().back(), "HostMenuFunction(7, \"\")");
}

TEST_F(SysopScreenTest, ItemFiveWithAnEmptyNumberRequestsNothing) {
  Set("WaitAfterExecution", "Yes");
  host_.Remote("M");
  Open();
  EXPECT_THAT(host_.Printed(), HasSubstr("\n\nNothing Entered !"));
  EXPECT_EQ(MenuFunctions().size(), 1u);
  EXPECT_EQ(host_.CallsTo("HostWaitKeys").size(), 1u);  // the wait follows as after any module
}

// A catalogue whose functions 0 to 2 are named "Function 0" to "Function 2".
void WriteCatalogue(TestHost& host) {
  // 4600 bytes are 200 bytes followed by 110 name slots of 40 bytes. Function 1 starts at 240 and
  // function 2 at 280; the unnamed slots stay all NUL. Each replace swaps equal lengths, so the
  // size does not change.
  std::string bytes(4600, '\0');
  for (int n = 0; n < 3; ++n) {
    const std::string name = "Function " + std::to_string(n);
    bytes.replace(200 + 40 * static_cast<std::size_t>(n), name.size(), name);
  }
  host.WriteFile("KESTOVAR.DAT", bytes);
}

TEST_F(SysopScreenTest, ItemFiveThroughTheCatalogue) {
  Set("ShowMenuFunctionMenu", "Yes");
  WriteCatalogue(host_);
  // One answer is enough here: the number comes from the list, so the data-line prompt is the only
  // line input.
  host_.Lines({"DATA"});
  host_.Remote(std::string("M") + kDown + "\r");  // item 5, then function 1 in the list
  Open();
  EXPECT_THAT(host_.CallLog(),
              HasSubstr("HostGotoXY(1, 20)\n"));  // the data-line prompt at MFDataLineLine
  EXPECT_THAT(host_.CallsTo("HostInput"), ElementsAre("HostInput(70, 0) -> \"DATA\""));
  ExpectInputModeBeforeEveryInput();
  EXPECT_THAT(host_.log_lines(), ElementsAre("Kestovar 1.0 - Preform MenuFunction module",
                                             "Kestovar : Executing #1 - Function 1 (Data : DATA)"));
  EXPECT_EQ(MenuFunctions().back(), "HostMenuFunction(1, \"DATA\")");
  EXPECT_THAT(host_.CallsTo("HostDelay"), ElementsAre("HostDelay(500)"));
  // The "Executing" line: number and name in 0Fh, the rest in 07h.
  board::ScreenModel& screen = host_.screen();
  // The text takes 25 columns: the number is in column 12, the name in 16 to 25 and the "!" in 27.
  // Column 1 is bright as well, for the initial "E" alone.
  EXPECT_EQ(screen.Text(1, 1, 25), "Executing #1 - Function 1");
  EXPECT_EQ(screen.Text(26, 1, 2), " !");
  EXPECT_EQ(screen.At(1, 1).attribute, 0x0F);
  EXPECT_EQ(screen.At(2, 1).attribute, 0x07);
  EXPECT_EQ(screen.At(12, 1).attribute, 0x0F);
  EXPECT_EQ(screen.At(13, 1).attribute, 0x07);
  EXPECT_EQ(screen.At(16, 1).attribute, 0x0F);
  EXPECT_EQ(screen.At(27, 1).attribute, 0x07);
}

TEST_F(SysopScreenTest, ItemFiveCancelledInTheCatalogueSkipsTheWait) {
  Set("ShowMenuFunctionMenu", "Yes");
  Set("WaitAfterExecution", "Yes");
  WriteCatalogue(host_);
  // Esc reaches the function list, not the sysop menu. Unlike an empty number, which still leads
  // to the wait, cancelling here ends the run at once, and the activity is emptied as after any
  // module.
  host_.Remote("M\x1b");
  Open();
  EXPECT_EQ(MenuFunctions().back(), "HostMenuFunction(5, \"MFMENU\")");
  EXPECT_THAT(host_.CallsTo("HostWaitKeys"), IsEmpty());
  EXPECT_THAT(host_.log_lines(), IsEmpty());
  EXPECT_EQ(NodeActivity(), "");
}

// ---- item 6: run a PEX

struct PexCase {
  const char* label;
  std::string data;
  std::string request;
};

TEST(SysopScreenPex, BuildsTheRequestLineAndLogsIt) {
  // The blank between file and data line is added even when the data is empty, so "TOOLS\MAINT"
  // and "" give a request that ends in a blank.
  for (const PexCase& c :
       {PexCase{"with a data line", "-X 42", "TOOLS\\MAINT -X 42"},
        PexCase{"with an empty data line: the blank stays", "", "TOOLS\\MAINT "}}) {
    SCOPED_TRACE(c.label);
    Screen s;
    s.host_.Lines({"TOOLS\\MAINT", c.data});
    s.host_.Remote("P");
    s.Open();
    EXPECT_THAT(s.host_.CallsTo("HostInput"),
                ElementsAre("HostInput(70, 0) -> \"TOOLS\\\\MAINT\"",
                            "HostInput(70, 0) -> \"" + Escaped(c.data) + "\""));
    s.ExpectInputModeBeforeEveryInput();
    EXPECT_THAT(s.host_.Printed(), HasSubstr("Enter the PEX File :\n"));
    EXPECT_THAT(s.host_.Printed(), HasSubstr("\n\nEnter the Data Line :\n"));
    EXPECT_THAT(s.host_.log_lines(), ElementsAre("Kestovar 1.0 - Run a PEX File module",
                                                 "Kestovar : Executing '" + c.request + "'"));
    EXPECT_EQ(s.MenuFunctions().back(), "HostMenuFunction(60, \"" + Escaped(c.request) + "\")");
  }
}

// A host whose line input ignores the length it is given.
class OverlongInputHost : public TestHost {
 public:
  std::string HostInput(int max_length, int mode) override {
    // The call is still passed on so that it gets recorded, but its answer is dropped in favour of
    // 300 characters.
    TestHost::HostInput(max_length, mode);
    return std::string(300, 'A');
  }
};

TEST(SysopScreenLongTexts, AnOverlongLineIsCutToThePromptBuffer) {
  OverlongInputHost host;
  Module module(host);
  // Screen holds a plain TestHost and cannot take this subclass, so the test writes a minimal INI
  // file of its own.
  host.WriteFile("KESTOVAR.INI", "MenuHotkeyUpper_6 = P\r\nReturnTo = No\r\nClearScreen = Yes\r\n");
  host.Remote("P");
  SysopScreen(module);
  // Index 79 of the prompt buffer must hold the NUL, which leaves 79 characters. File and data are
  // each cut to that, giving a request of 79 + 1 + 79 = 159 characters.
  const std::string part(79, 'A');
  EXPECT_EQ(module.sysop.prompt[79], '\0');
  EXPECT_EQ(host.CallsTo("HostMenuFunction").back(),
            "HostMenuFunction(60, \"" + part + " " + part + "\")");
  EXPECT_EQ(host.log_lines().back(), "Kestovar : Executing '" + part + " " + part + "'");
}

// ---- item 7

TEST_F(SysopScreenTest, ItemSevenAdjustsTimeAndKilobytes) {
  // Esc is the only key given to item 7, so the test checks that the item starts and asks the host
  // for the time left.
  host_.Remote("T\x1b");
  Open();
  EXPECT_EQ(StartedItem(), 7);
  EXPECT_THAT(host_.CallsTo("HostTimeLeft"), Not(IsEmpty()));
}

}  // namespace
}  // namespace kestovar::testing
