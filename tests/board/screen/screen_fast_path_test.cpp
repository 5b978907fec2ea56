// The screen's fast paths (one glyph written in place, text scanned for ESC as it is written,
// changes marked rather than counted) must give exactly the screen the general paths give.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board/screen/ansi_interpreter.h"
#include "board/screen/screen_model.h"

namespace kestovar::board {
namespace {

// Everything a screen holds: the cells, the cursor and the colour.
bool SameScreen(const ScreenModel& a, const ScreenModel& b) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      if (!(a.At(column, row) == b.At(column, row))) return false;
    }
  }
  return a.column() == b.column() && a.row() == b.row() && a.color() == b.color();
}

// A screen with some text on it and the cursor at (column, row); column 81 is the state after a
// glyph filled the line, waiting to wrap.
ScreenModel ScreenAt(int column, int row) {
  ScreenModel model;
  model.SetColor(0x1E);
  for (int line = 1; line <= ScreenModel::kRows; ++line) {
    model.GotoXY(1, line);
    model.Write("line " + std::to_string(line));
  }
  model.SetColor(0x4F);
  if (column <= ScreenModel::kColumns) {
    model.GotoXY(column, row);
  } else {
    model.GotoXY(ScreenModel::kColumns, row);
    model.Write('#');
  }
  return model;
}

TEST(ScreenFastPath, OneGlyphInPlaceIsWriteOrNothing) {
  const int positions[][2] = {{1, 1}, {16, 1}, {79, 12}, {80, 12}, {81, 12}, {80, 25}, {81, 25}};
  int written_in_place = 0;
  for (const auto& position : positions) {
    for (int value = 0; value < 256; ++value) {
      const auto byte = static_cast<std::uint8_t>(value);
      ScreenModel general = ScreenAt(position[0], position[1]);
      general.Write(byte);
      ScreenModel fast = ScreenAt(position[0], position[1]);
      if (fast.TryWriteGlyph(byte)) {
        ++written_in_place;
      } else {
        EXPECT_TRUE(SameScreen(fast, ScreenAt(position[0], position[1])))
            << "refused but changed: byte " << value << " at column " << position[0];
        fast.Write(byte);
      }
      EXPECT_TRUE(SameScreen(general, fast))
          << "byte " << value << " at column " << position[0] << ", row " << position[1];
    }
  }
  // Every byte but the seven from 07h to 0Dh, at the five positions with room on the line.
  EXPECT_EQ(written_in_place, 5 * (256 - 7));
}

// Random streams rich in sequences, controls, wraps and scrolls.
std::string RandomStream(std::mt19937& random, std::size_t length) {
  static const std::string pieces[] = {"\x1b",    "[",           ";",
                                       "m",       "H",           "J",
                                       "K",       "A",           "B",
                                       "C",       "D",           "s",
                                       "u",       "7",           "8",
                                       "0",       "1",           "2",
                                       "5",       "9",           "31",
                                       "44",      "\r",          "\n",
                                       "\b",      "\f",          "\a",
                                       "\t",      "\x18",        "]",
                                       "?",       "(",           "\\",
                                       "\x7f",    "\xdb",        "\xb3",
                                       "|",       "/",           "-",
                                       "x",       "Hello",       "\x1b[1;37;44m",
                                       "\x1b[2J", "\x1b[25;80H", std::string(81, 'w')};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string stream;
  while (stream.size() < length) stream += pieces[pick(random)];
  return stream;
}

TEST(ScreenFastPath, TextWholeOrInPiecesOrAGlyphAtATimeGivesTheSameScreen) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    const std::string stream = RandomStream(random, 400);
    ScreenModel whole;
    AnsiInterpreter(whole).Write(stream);

    ScreenModel pieces;
    AnsiInterpreter pieces_ansi(pieces);
    std::uniform_int_distribution<std::size_t> length(1, 9);
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = std::min(length(random), stream.size() - at);
      pieces_ansi.Write(std::string_view(stream).substr(at, n));
      at += n;
    }

    ScreenModel glyphs;  // as the node prints: in place when it can, else the general way
    AnsiInterpreter glyphs_ansi(glyphs);
    for (const char c : stream) {
      const std::string_view one(&c, 1);
      if (!glyphs_ansi.TryWriteGlyph(one)) glyphs_ansi.Write(one);
    }

    ASSERT_TRUE(SameScreen(whole, pieces)) << "round " << round;
    ASSERT_TRUE(SameScreen(whole, glyphs)) << "round " << round;
  }
}

TEST(ScreenFastPath, TheVersionGrowsWithEveryChangeAndOnlyThen) {
  const std::vector<std::pair<const char*, std::function<void(ScreenModel&)>>> changes = {
      {"glyph", [](ScreenModel& m) { m.Write('A'); }},
      {"glyph in place", [](ScreenModel& m) { EXPECT_TRUE(m.TryWriteGlyph('A')); }},
      {"text", [](ScreenModel& m) { m.Write("AB"); }},
      {"line feed", [](ScreenModel& m) { m.Write('\n'); }},
      {"carriage return", [](ScreenModel& m) { m.Write('\r'); }},
      {"cursor", [](ScreenModel& m) { m.GotoXY(16, 1); }},
      {"clear to end of line", [](ScreenModel& m) { m.ClearEol(); }},
      {"clear", [](ScreenModel& m) { m.Clear(); }},
      {"scroll", [](ScreenModel& m) { m.ScrollUp(); }},
  };
  for (const auto& [label, change] : changes) {
    ScreenModel model = ScreenAt(5, 5);
    const std::uint64_t before = model.version();
    EXPECT_EQ(model.version(), before) << label << ": read twice";
    change(model);
    const std::uint64_t after = model.version();
    EXPECT_GT(after, before) << label;
    EXPECT_EQ(model.version(), after) << label << ": read again";
    change(model);
    change(model);
    EXPECT_GT(model.version(), after) << label << ": twice more";
  }
  ScreenModel model;
  const std::uint64_t start = model.version();
  model.SetColor(0x4F);  // a colour shows nothing until something is written in it
  EXPECT_EQ(model.version(), start);
}

// A copy (the renderer keeps one of what the terminal shows) writes at its own cursor, into its
// own cells, and leaves the screen it was copied from alone.
TEST(ScreenFastPath, ACopyWritesIntoItself) {
  for (const int column : {1, 40, 81}) {
    const ScreenModel original = ScreenAt(column, 7);
    ScreenModel copy = original;
    ScreenModel assigned;
    assigned = original;
    for (ScreenModel* model : {&copy, &assigned}) {
      model->PutGlyph('#');
      if (!model->TryWriteGlyph('$')) model->Write('$');
      ScreenModel expected = ScreenAt(column, 7);
      expected.Write(std::string_view("#$"));
      EXPECT_TRUE(SameScreen(*model, expected)) << "column " << column;
    }
    EXPECT_TRUE(SameScreen(original, ScreenAt(column, 7))) << "column " << column;
  }
}

}  // namespace
}  // namespace kestovar::board
