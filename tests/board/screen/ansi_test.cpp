/*
 * Checks how AnsiInterpreter turns a byte stream into cursor moves, colours and cells of a
 * ScreenModel. One table of sequences is run twice, first in a single Write and then cut in two at
 * each position, so that a sequence left unfinished by one call must be carried into the next.
 * Each run starts from a fresh model, whose cursor is at 1,1 and whose colour is 0x07. The
 * remaining tests look at the cells themselves: text and its attributes, erased areas, and a
 * control string that never ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board/screen/ansi_interpreter.h"
#include "board/screen/screen_model.h"

namespace kestovar::board {
namespace {

// The model's state once all bytes are written. The colour is a PC attribute, background in the
// high nibble and foreground in the low one; the column comes first, unlike in a CUP sequence.
struct Expected {
  int column;
  int row;
  std::uint8_t color;
};

struct Row {
  const char* label;
  std::string bytes;
  Expected expected;
};

// Must stay above kRows, which uses it while being initialised. It fills row 1 exactly, and a
// following CUB lands on 79, so the cursor must not have wrapped to row 2.
const std::string kEightyColumns(80, 'x');

// Some results, traced: 1;31 is ANSI red 1, PC 4, plus 8 for bold, giving 0x0C. Palette entry 12
// is 4 + 8, PC blue 1 + 8, giving 0x09. Under reverse, red becomes the background, giving 0x40. In
// "\x1b[3\rC" the CR acts at once, then C moves three from column 1 to 4. Literals are split after
// "\x1b" or "\x18" where a hex digit follows, since the escape would otherwise swallow it.
const Row kRows[] = {
    {"plain text", "AB", {3, 1, 0x07}},
    {"CUP", "\x1b[5;10H", {10, 5, 0x07}},
    {"HVP", "\x1b[5;10f", {10, 5, 0x07}},
    {"CUP without parameters homes", "\x1b[5;10H\x1b[H", {1, 1, 0x07}},
    {"CUP zeros are ones", "\x1b[0;0H", {1, 1, 0x07}},
    {"CUP row only", "\x1b[7H", {1, 7, 0x07}},
    {"CUP clamped", "\x1b[99;200H", {80, 25, 0x07}},
    {"CUU", "\x1b[10;10H\x1b[3A", {10, 7, 0x07}},
    {"CUU default 1", "\x1b[10;10H\x1b[A", {10, 9, 0x07}},
    {"CUD", "\x1b[10;10H\x1b[3B", {10, 13, 0x07}},
    {"CUF", "\x1b[10;10H\x1b[3C", {13, 10, 0x07}},
    {"CUB", "\x1b[10;10H\x1b[3D", {7, 10, 0x07}},
    {"moves clamped", "\x1b[2;2H\x1b[5A\x1b[5D", {1, 1, 0x07}},
    {"CUF clamped", "\x1b[99C", {80, 1, 0x07}},
    {"huge count", "\x1b[99999999999999999999999C", {80, 1, 0x07}},
    {"CUB after the last column", kEightyColumns + "\x1b[D", {79, 1, 0x07}},
    {"s and u", "\x1b[5;6H\x1b[s\x1b[H\x1b[u", {6, 5, 0x07}},
    {"ESC 7 and ESC 8",
     "\x1b[5;6H\x1b"
     "7\x1b[H\x1b"
     "8",
     {6, 5, 0x07}},
    {"SGR red", "\x1b[31m", {1, 1, 0x04}},
    {"SGR bold red", "\x1b[1;31m", {1, 1, 0x0C}},
    {"SGR blue background", "\x1b[44m", {1, 1, 0x17}},
    {"SGR yellow on blue", "\x1b[1;33;44m", {1, 1, 0x1E}},
    {"SGR cyan is PC 3", "\x1b[36m", {1, 1, 0x03}},
    {"SGR blink is bright background", "\x1b[5m", {1, 1, 0x87}},
    {"SGR 0 resets", "\x1b[1;31;45m\x1b[0m", {1, 1, 0x07}},
    {"SGR empty resets", "\x1b[1;31m\x1b[m", {1, 1, 0x07}},
    {"SGR 22", "\x1b[1;31m\x1b[22m", {1, 1, 0x04}},
    {"SGR 25", "\x1b[5;31m\x1b[25m", {1, 1, 0x04}},
    {"SGR reverse", "\x1b[7m", {1, 1, 0x70}},
    {"SGR reverse twice", "\x1b[7m\x1b[7m", {1, 1, 0x70}},
    {"SGR colour under reverse", "\x1b[7;31m", {1, 1, 0x40}},
    {"SGR 27", "\x1b[7m\x1b[27m", {1, 1, 0x07}},
    {"SGR bright 90-97", "\x1b[91m", {1, 1, 0x0C}},
    {"SGR bright 100-107", "\x1b[104m", {1, 1, 0x97}},
    {"SGR defaults 39 49", "\x1b[1;32;45m\x1b[39;49m", {1, 1, 0x0F}},
    {"SGR 256 colours, low 16", "\x1b[38;5;12m", {1, 1, 0x09}},
    {"SGR true colour skipped", "\x1b[38;2;1;2;3;31m", {1, 1, 0x04}},
    {"SGR many parameters", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31m", {1, 1, 0x0F}},
    {"private sequence dropped", "\x1b[?25lA", {2, 1, 0x07}},
    {"unknown CSI dropped", "\x1b[2;3rA", {2, 1, 0x07}},
    {"character set choice dropped", "\x1b(BA", {2, 1, 0x07}},
    {"OSC dropped up to BEL", "\x1b]0;title\aA", {2, 1, 0x07}},
    {"OSC dropped up to ST", "\x1b]0;title\x1b\\A", {2, 1, 0x07}},
    {"sub-parameters dropped", "\x1b[38:5:1mA", {2, 1, 0x07}},
    {"CAN abandons",
     "\x1b[31\x18"
     "A",
     {2, 1, 0x07}},
    {"control inside acts", "\x1b[5;10H\x1b[3\rC", {4, 5, 0x07}},
    {"upper half byte ends sequence", "\x1b[3\xC9", {2, 1, 0x07}},
    {"ESC ESC", "\x1b\x1b[31m", {1, 1, 0x04}},
};

void Check(const ScreenModel& model, const Expected& expected, const std::string& label) {
  EXPECT_EQ(model.column(), expected.column) << label;
  EXPECT_EQ(model.row(), expected.row) << label;
  EXPECT_EQ(model.color(), expected.color) << label;
}

TEST(AnsiInterpreter, SequenceTable) {
  for (const Row& row : kRows) {
    ScreenModel model;
    AnsiInterpreter ansi(model);
    ansi.Write(row.bytes);
    Check(model, row.expected, row.label);
  }
}

TEST(AnsiInterpreter, EverySplitAcrossWritesGivesTheSameResult) {
  for (const Row& row : kRows) {
    // Both parts are non-empty: the seven bytes of "\x1b[5;10H" give six cuts, including one
    // between the digits of 10.
    for (std::size_t split = 1; split < row.bytes.size(); ++split) {
      ScreenModel model;
      AnsiInterpreter ansi(model);
      ansi.Write(std::string_view(row.bytes).substr(0, split));
      ansi.Write(std::string_view(row.bytes).substr(split));
      Check(model, row.expected, std::string(row.label) + " split at " + std::to_string(split));
    }
  }
}

TEST(AnsiInterpreter, TextBetweenSequencesReachesTheModelInTheirColours) {
  ScreenModel model;
  AnsiInterpreter ansi(model);
  // H, i, ! and 0xC9 fill columns 3 to 6 and leave the cursor at 7; two moves left bring it to 5,
  // where X replaces the '!' in the reset colour.
  ansi.Write("\x1b[2;3H\x1b[1;33;44mHi\x1b[0m!\xC9\x1b[D\x1b[DX");
  EXPECT_EQ(model.Text(3, 2, 4), "HiX\xC9");
  EXPECT_EQ(model.At(3, 2).attribute, 0x1E);
  EXPECT_EQ(model.At(4, 2).attribute, 0x1E);
  EXPECT_EQ(model.At(5, 2).attribute, 0x07);
  EXPECT_EQ(model.At(6, 2).character, 0xC9);  // CP437 bytes stay as they are
}

TEST(AnsiInterpreter, SgrStartsFromTheColourTheHostSet) {
  ScreenModel model;
  AnsiInterpreter ansi(model);
  model.SetColor(0x1E);
  ansi.Write("\x1b[31m");
  // Only the hue changes: foreground 14 is 6 + 8, and red makes it 4 + 8, still bright, over the
  // same blue. The interpreter must take the brightness from the model, as no SGR 1 was sent.
  EXPECT_EQ(model.color(), 0x1C);
  ansi.Write("\x1b[22;42m");
  // 22 takes the 8 off the foreground, leaving 4, and 42 sets background 2.
  EXPECT_EQ(model.color(), 0x24);
}

// Erase sequences: which cells of a screen full of 'x' end blank, and where the cursor is.
TEST(AnsiInterpreter, EraseTable) {
  struct EraseRow {
    const char* label;
    std::string bytes;
    // Says whether a cell must end blank. The cursor's own cell is erased in both directions,
    // hence >= and <=.
    std::function<bool(int column, int row)> blank;
    int column;
    int row;
  };
  const EraseRow rows[] = {
      {"ED 2 clears and homes", "\x1b[3;5H\x1b[2J", [](int, int) { return true; }, 1, 1},
      {"EL 0", "\x1b[3;5H\x1b[K", [](int c, int r) { return r == 3 && c >= 5; }, 5, 3},
      {"EL 1", "\x1b[3;5H\x1b[1K", [](int c, int r) { return r == 3 && c <= 5; }, 5, 3},
      {"EL 2", "\x1b[3;5H\x1b[2K", [](int, int r) { return r == 3; }, 5, 3},
      {"ED 0", "\x1b[3;5H\x1b[J", [](int c, int r) { return r > 3 || (r == 3 && c >= 5); }, 5, 3},
      {"ED 1", "\x1b[3;5H\x1b[1J", [](int c, int r) { return r < 3 || (r == 3 && c <= 5); }, 5, 3},
      {"EL 1 at the last column", "\x1b[3;80H\x1b[1K", [](int, int r) { return r == 3; }, 80, 3},
  };
  for (const EraseRow& row : rows) {
    ScreenModel model;
    AnsiInterpreter ansi(model);
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
      // Placing the cursor for each row keeps the filling independent of where it goes after the
      // last column.
      model.GotoXY(1, r);
      for (int c = 1; c <= ScreenModel::kColumns; ++c) model.PutGlyph('x');
    }
    // Set after the filling, so that erased cells, which take the current colour, differ from the
    // untouched ones in 0x07.
    model.SetColor(0x1F);
    ansi.Write(row.bytes);
    EXPECT_EQ(model.column(), row.column) << row.label;
    EXPECT_EQ(model.row(), row.row) << row.label;
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
      for (int c = 1; c <= ScreenModel::kColumns; ++c) {
        const Cell expected = row.blank(c, r) ? Cell{' ', 0x1F} : Cell{'x', 0x07};
        ASSERT_EQ(model.At(c, r), expected) << row.label << " at " << c << "," << r;
      }
    }
  }
}

TEST(AnsiInterpreter, UnendingControlStringGivesTheScreenBack) {
  ScreenModel model;
  AnsiInterpreter ansi(model);
  // The string has no terminator, so only the length limit can end it. None of the z's may be
  // printed, and the A right after them must land in the first cell; without a limit, a lost
  // terminator would swallow all later output.
  ansi.Write("\x1b]" + std::string(AnsiInterpreter::kMaxString, 'z') + "A");
  EXPECT_EQ(model.At(1, 1).character, 'A');
}

}  // namespace
}  // namespace kestovar::board
