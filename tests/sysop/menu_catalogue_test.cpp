// The menu-function catalogue picker: paging, highlight, the manual prompt and the cases where
// no list can be shown.
#include "sysop/menu_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace kestovar {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::TestHost;

// A catalogue file: 200 bytes not read, then 40-byte records holding the names given.
std::string Catalogue(const std::vector<std::string>& names, std::size_t size = 4600) {
  // The default size is exactly 200 + 110 * 40 = 4600 bytes, room for 110 records. Bytes not
  // covered by a name stay zero, which ends a short name and leaves the records after the last one
  // empty.
  std::string bytes(size, '\0');
  // Filled with a visible letter, so that a picker reading names from the wrong offset would show
  // it.
  std::fill_n(bytes.begin(), 200, 'H');
  for (std::size_t n = 0; n < names.size(); ++n) {
    // Replaces as many bytes as the name has, so the file keeps its size and record n stays at 200
    // + 40 * n. The size given must have room for the last name.
    bytes.replace(200 + 40 * n, names[n].size(), names[n]);
  }
  return bytes;
}

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) names.push_back("Function " + std::to_string(n));
  return names;
}

// The list is drawn on lines 4 to 3 + D; the prompt on line 20.
struct Fixture {
  // Declared before module, which is built on it and is destroyed first.
  TestHost host;
  Module module{host};
  explicit Fixture(int count, int per_page = 10) {
    host.WriteFile("KESTOVAR.DAT", Catalogue(Names(count)));
    ConfigRecord& c = module.config;
    // Seven characters: the six letters and the terminator.
    std::copy_n("MFBACK", 7, c.MFViewANSI);
    c.MFMenuFirstLine = 3;
    c.MFDisplayOnScreen = static_cast<std::int16_t>(per_page);
    c.MFManualLine = 20;
    c.MFMenuNormal = 0x07;
    c.MFMenuHigh = 0x70;
  }
};

// The drawing between two keys, one entry per line printed at column 18: "L4 07 #0" for a list
// line (line, colour, function number), "L9 blank" for a blank line. A new step starts at every
// key the picker reads; steps with nothing drawn (inside a cursor sequence) are dropped.
std::vector<std::vector<std::string>> Steps(const TestHost& host) {
  const std::string blank = "HostPrint(\"" + std::string(46, ' ') + "\")";
  // One step is open from the start, for what is drawn before the first key.
  std::vector<std::vector<std::string>> steps(1);
  int column = 0;
  int line = 0;
  std::string colour;
  for (const std::string& call : host.calls()) {
    // Keeps the position for the print calls that follow, as those lines carry no position
    // themselves. A line of another operation fails at the first letters that differ and leaves
    // both values alone.
    if (std::sscanf(call.c_str(), "HostGotoXY(%d, %d)", &column, &line) == 2) continue;
    if (call.rfind("HostSetColor(0x", 0) == 0) {
      // The prefix is 15 characters long, so the two hex digits of the colour follow it.
      colour = call.substr(15, 2);
    } else if (call.rfind("HostPollKey() -> 0x", 0) == 0) {
      // A poll that gives no key is recorded as "-> 0" and does not match. An open step that is
      // still empty is used again, so the three bytes of a cursor sequence make one step, not
      // three.
      if (!steps.back().empty()) steps.emplace_back();
    } else if (column == 18 && call == blank) {
      steps.back().push_back("L" + std::to_string(line) + " blank");
    } else if (int number = 0; column == 18 && call.find(" - ") != std::string::npos &&
                               std::sscanf(call.c_str(), "HostPrint(\" %d - ", &number) == 1) {
      // sscanf already returns 1 once the number is read, whether or not " - " comes after it;
      // that is why the condition also searches for the dash.
      steps.back().push_back("L" + std::to_string(line) + " " + colour + " #" +
                             std::to_string(number));
    }
  }
  // The key that ends the picker opens a step in which no list line is drawn.
  if (steps.back().empty()) steps.pop_back();
  return steps;
}

// A whole page of D = 10 on lines 4 to 13 from function `first`, `count` functions in all,
// then the highlight on `high`.
std::vector<std::string> Page(int first, int count, int high) {
  std::vector<std::string> drawn;
  for (int i = 0; i < 10; ++i) {
    const std::string line = "L" + std::to_string(4 + i);
    drawn.push_back(first + i < count ? line + " 07 #" + std::to_string(first + i)
                                      : line + " blank");
  }
  // The highlighted line is drawn twice, first in the normal colour with its page and then again
  // in 70. Pages start at multiples of 10, so high % 10 is its place: Page(20, 25, 24) ends with
  // "L8 70 #24", after five functions and five blank lines.
  drawn.push_back("L" + std::to_string(4 + high % 10) + " 70 #" + std::to_string(high));
  return drawn;
}

TEST(PickMenuFunction, ShowsTheBackgroundAndTheFirstPage) {
  Fixture f(25);
  f.host.Remote("\r");
  EXPECT_EQ(PickMenuFunction(f.module), 0);
  EXPECT_THAT(f.host.CallsTo("HostMenuFunction"), ElementsAre("HostMenuFunction(5, \"MFBACK\")"));
  EXPECT_THAT(f.host.CallsTo("OpenBinary"),
              ElementsAre("OpenBinary(\"<sys>/KESTOVAR.DAT\", rb) -> 1"));
  const auto steps = Steps(f.host);
  // Enter draws no list line, so the first page is the sole step.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0], Page(0, 25, 0));
  // The list line's exact form, 46 characters at column 18.
  EXPECT_THAT(f.host.calls(),
              Contains("HostPrint(\"  7 - Function 7" + std::string(30, ' ') + "\")"));
  EXPECT_EQ(f.host.screen().Text(18, 11, 46), "  7 - Function 7" + std::string(30, ' '));
  EXPECT_EQ(f.host.screen().At(18, 4).attribute, 0x70);
  EXPECT_EQ(f.host.screen().At(18, 5).attribute, 0x07);
}

TEST(PickMenuFunction, PagesForwardThroughTwentyFiveEntries) {
  Fixture f(25);
  // Twenty-five moves down, grouped by page: nine within a page and one onto the next, twice over,
  // then four to function 24 and one more that wraps. With the first page that makes 26 steps, and
  // steps[n] is the drawing after the n-th move.
  f.host.Remote(std::string(9, '2') + "2" + std::string(9, '2') + "2" + "2222" + "2" + "\r");
  EXPECT_EQ(PickMenuFunction(f.module), 0);
  const auto steps = Steps(f.host);
  ASSERT_EQ(steps.size(), 26u);
  EXPECT_EQ(steps[0], Page(0, 25, 0));
  EXPECT_THAT(steps[1], ElementsAre("L4 07 #0", "L5 70 #1"));  // within a page: two lines
  EXPECT_THAT(steps[9], ElementsAre("L12 07 #8", "L13 70 #9"));
  EXPECT_EQ(steps[10], Page(10, 25, 10));  // Down from position 10
  EXPECT_EQ(steps[20], Page(20, 25, 20));  // Down from position 20: five blank lines
  EXPECT_THAT(steps[24], ElementsAre("L7 07 #23", "L8 70 #24"));
  EXPECT_EQ(steps[25], Page(0, 25, 0));  // Down from 25 wraps to the first page
}

TEST(PickMenuFunction, PagesBackward) {
  struct Row {
    const char* label;
    int count;
    std::string keys;
    std::vector<std::string> last_step;
    int result;
  };
  // The last step shows whether a move redrew the whole page or just two lines. Wrapping redraws
  // the page even when there is a single one: with 3 functions, "222" goes 1, 2, 0 and ends in a
  // full Page(0, 3, 0).
  const Row rows[] = {
      {"up on position 1 of 20: function 19 on the tenth line", 20, "8\r", Page(10, 20, 19), 19},
      {"up on position 1 of 25: last page with blanks", 25, "8\r", Page(20, 25, 24), 24},
      {"up from the first position of page 2", 25, std::string(10, '2') + "8\r", Page(0, 25, 9), 9},
      {"up within a page", 25, "28\r", {"L5 07 #1", "L4 70 #0"}, 0},
      {"one page, wrapping down", 3, "222\r", Page(0, 3, 0), 0},
      {"one page, wrapping up", 3, "8\r", Page(0, 3, 2), 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f(row.count);
    f.host.Remote(row.keys);
    EXPECT_EQ(PickMenuFunction(f.module), row.result);
    const auto steps = Steps(f.host);
    ASSERT_FALSE(steps.empty());
    // Enter adds no step, so the last one belongs to the move before it.
    EXPECT_EQ(steps.back(), row.last_step);
  }
}

TEST(PickMenuFunction, NavigationKeys) {
  struct Row {
    const char* label;
    std::string keys;
    int result;
  };
  // With 25 functions a step forward from 0 gives 1 and a step back gives 24, so the result alone
  // tells the direction. Cursor keys arrive as three separate bytes, one for each poll.
  const Row rows[] = {
      {"2", "2\r", 1},
      {"6", "6\r", 1},
      {"Down", "\x1b[B\r", 1},
      {"Right", "\x1b[C\r", 1},
      {"8 wraps", "8\r", 24},
      {"4 wraps", "4\r", 24},
      {"Up wraps", "\x1b[A\r", 24},
      {"Left wraps", "\x1b[D\r", 24},
      {"other keys", "5x\t\r", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f(25);
    f.host.Remote(row.keys);
    EXPECT_EQ(PickMenuFunction(f.module), row.result);
  }
}

TEST(PickMenuFunction, AnyOtherKeyRedrawsTheSamePageAfterAForwardPageChange) {
  Fixture f(25);
  // Ten moves reach function 10, the first of page 2. The "x" then draws that page again in full
  // but leaves the position, so Enter still returns 10.
  f.host.Remote(std::string(10, '2') + "x\r");
  EXPECT_EQ(PickMenuFunction(f.module), 10);
  const auto steps = Steps(f.host);
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[11], Page(10, 25, 10));
}

TEST(PickMenuFunction, EscCancels) {
  Fixture f(25);
  // Nothing follows the ESC in the script, so it cannot be taken for the start of a cursor
  // sequence. The move before it shows that the position reached is not returned.
  f.host.Remote("2\x1b");
  EXPECT_EQ(PickMenuFunction(f.module), kPickCancelled);
}

TEST(PickMenuFunction, ManualPrompt) {
  struct Row {
    const char* label;
    const char* key;
    std::string typed;
    int result;
  };
  // The number typed is returned as it is, without a check against the 25 entries of the
  // catalogue; an empty answer cancels.
  const Row rows[] = {
      {"space, 42 beyond the catalogue", " ", "42", 42},
      {"M", "M", "7", 7},
      {"m, nothing entered", "m", "", kPickCancelled},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f(25);
    f.host.Remote(row.key);
    f.host.Lines({row.typed});
    EXPECT_EQ(PickMenuFunction(f.module), row.result);
    const auto& calls = f.host.calls();
    const auto at = std::find(calls.begin(), calls.end(), "HostGotoXY(1, 20)");
    ASSERT_NE(at, calls.end());
    // The colour is set to 0x00 before the line is cleared, and the order of these calls is part
    // of what is checked.
    EXPECT_EQ(*(at + 1), "HostSetColor(0x00)");
    EXPECT_EQ(*(at + 2), "HostClearEol()");
    EXPECT_EQ(f.host.screen().Text(1, 20, 26), "Enter the Menu Function : ");
    // The first letter is bright and the rest normal, so the second column is checked as well.
    EXPECT_EQ(f.host.screen().At(1, 20).attribute, 0x0F);
    EXPECT_EQ(f.host.screen().At(2, 20).attribute, 0x07);
    EXPECT_EQ(f.host.CallsTo("HostInputMode"), std::vector<std::string>{"HostInputMode(3)"});
    // Compares just the start of the line, as the answer follows the arguments. The limit of 2
    // characters keeps typed numbers to 99 at most.
    EXPECT_EQ(f.host.CallsTo("HostInput").front().rfind("HostInput(2, 3)", 0), 0u);
    EXPECT_EQ(std::string(f.module.sysop.prompt.data()), row.typed);
  }
}

// Catalogue files with no list to show: a message where the list would be, then the prompt.
TEST(PickMenuFunction, NoListToShow) {
  struct Row {
    const char* label;
    std::string file;  // empty: no file
    int per_page;
    std::string message;
  };
  const Row rows[] = {
      {"no catalogue file", "", 10, "Catalogue not Found !"},
      {"record 0 empty", Catalogue({}), 10, "No menu functions in the Catalogue !"},
      {"MFDisplayOnScreen 0", Catalogue(Names(5)), 0, "No room for the List (MFDisplayOnScreen) !"},
      {"MFDisplayOnScreen negative", Catalogue(Names(5)), -3,
       "No room for the List (MFDisplayOnScreen) !"},
  };
  for (const Row& row : rows) {
    // Each case is run with a number and with nothing typed, as the prompt must work in the same
    // way when there is no list.
    for (const std::string typed : {"12", ""}) {
      SCOPED_TRACE(std::string(row.label) + ", typed \"" + typed + "\"");
      // Set up by hand rather than with Fixture, which would write a catalogue file even for the
      // row that needs none.
      TestHost host;
      Module module(host);
      if (!row.file.empty()) host.WriteFile("KESTOVAR.DAT", row.file);
      module.config.MFMenuFirstLine = 3;
      module.config.MFDisplayOnScreen = static_cast<std::int16_t>(row.per_page);
      module.config.MFManualLine = 20;
      host.Lines({typed});
      EXPECT_EQ(PickMenuFunction(module), typed.empty() ? kPickCancelled : 12);
      EXPECT_EQ(host.screen().Text(18, 4, static_cast<int>(row.message.size())), row.message);
      EXPECT_EQ(host.screen().At(18, 4).attribute, 0x0F);
      EXPECT_EQ(host.screen().Text(1, 20, 26), "Enter the Menu Function : ");
      // The prompt comes at once, without waiting for a key after the message.
      EXPECT_THAT(host.CallsTo("HostPollKey"), IsEmpty());
    }
  }
}

TEST(PickMenuFunction, AllRecordsFilledGivesOneHundredAndTenEntries) {
  Fixture f(0);
  std::vector<std::string> names = Names(110);
  names[109] = std::string(40, 'Z');  // no terminator in the last record of the file
  // Replaces the empty catalogue that the fixture wrote; this works because the picker has not
  // read it yet.
  f.host.WriteFile("KESTOVAR.DAT", Catalogue(names));
  // One step back from function 0 wraps to the last, 109, so the full last page is reached with a
  // single key.
  f.host.Remote("8\r");
  EXPECT_EQ(PickMenuFunction(f.module), 109);
  const auto steps = Steps(f.host);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], Page(100, 110, 109));
  EXPECT_THAT(f.host.calls(), Contains("HostPrint(\" 109 - " + std::string(40, 'Z') + " \")"));
}

TEST(PickMenuFunction, AShortFileKeepsTheRestOfTheImage) {
  Fixture f(25);
  f.host.Remote("\x1b");
  // The first call is there to fill the module's catalogue image with 25 names.
  EXPECT_EQ(PickMenuFunction(f.module), kPickCancelled);
  // Three new names; records 3 to 24 keep what the first reading left.
  f.host.WriteFile("KESTOVAR.DAT", Catalogue({"New 0", "New 1", "New 2"}, 200 + 40 * 3));
  f.host.ClearCalls();
  f.host.Remote("8\r");
  // Wrapping back still ends at 24: the 320-byte file overwrites records 0 to 2, and the list goes
  // on through the old names up to empty record 25.
  EXPECT_EQ(PickMenuFunction(f.module), 24);
  EXPECT_EQ(f.module.catalogue.Name(0), "New 0");
  EXPECT_EQ(f.module.catalogue.Name(3), "Function 3");
  EXPECT_EQ(f.module.catalogue.Name(25), "");
}

TEST(PickMenuFunction, AMissingFileKeepsTheImageOfTheLastReading) {
  Fixture f(25);
  f.host.Remote("\x1b");
  PickMenuFunction(f.module);
  std::filesystem::remove(f.host.SysDir() / "KESTOVAR.DAT");
  // With the file gone the picker goes to the manual prompt, where the empty answer cancels.
  f.host.Lines({""});
  EXPECT_EQ(PickMenuFunction(f.module), kPickCancelled);
  // The failed reading must not clear the image, so the last name from the first call is still
  // there.
  EXPECT_EQ(f.module.catalogue.Name(24), "Function 24");
}

}  // namespace
}  // namespace kestovar
