#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "board/charset/cp437.h"
#include "board/screen/ansi_colour.h"
#include "board/screen/ansi_interpreter.h"
#include "board/screen/frame_pacer.h"
#include "board/screen/renderer.h"
#include "board/screen/screen_model.h"

#if KESTOVAR_HAVE_VTERM
#include <vterm.h>
#endif

namespace kestovar::board {
namespace {

using Charset = TerminalRenderer::Charset;

// A model whose cells hold every byte and attribute, in turn.
void FillWithEveryByte(ScreenModel& model) {
  int value = 0;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column, ++value) {
      model.At(column, row) = Cell{static_cast<std::uint8_t>(value % 256),
                                   static_cast<std::uint8_t>((value * 7) % 256)};
    }
  }
}

TEST(Renderer, ChangedCellIsAllThatIsSent) {
  ScreenModel model;
  TerminalRenderer renderer(Charset::kUtf8);
  renderer.Frame(model);
  EXPECT_EQ(renderer.Frame(model), "") << "nothing changed";
  model.GotoXY(10, 5);
  model.SetColor(0x1E);  // yellow (PC 14) on blue (PC 1)
  model.PutGlyph('A');
  EXPECT_EQ(renderer.Frame(model), "\x1b[?25l\x1b[5;10H\x1b[93;44mA\x1b[?25h");
  model.SetColor(0x14);  // only the foreground changes
  model.PutGlyph(0xC9);
  EXPECT_EQ(renderer.Frame(model), "\x1b[?25l\x1b[31m\xE2\x95\x94\x1b[?25h");
  model.SetColor(0xC0);  // bright red background: bright, not blinking
  model.GotoXY(1, 1);
  model.PutGlyph(' ');
  EXPECT_EQ(renderer.Frame(model), "\x1b[?25l\x1b[H\x1b[30;101m \x1b[?25h");
  model.GotoXY(2, 25);
  EXPECT_EQ(renderer.Frame(model), "\x1b[24B") << "a cursor move alone";
}

TEST(Renderer, CursorMovesTakeTheShortestForm) {
  struct Row {
    const char* label;
    int from_column, from_row, to_column, to_row;
    std::string move;
  };
  const Row rows[] = {
      {"right", 10, 5, 20, 5, "\x1b[10C"},
      {"one right, over a blank", 10, 5, 11, 5, " "},
      {"five right, over blanks", 10, 5, 15, 5, "\x1b[5C"},
      {"left", 10, 5, 3, 5, "\x1b[7D"},
      {"start of the line", 10, 5, 1, 5, "\r"},
      {"start of the next line", 10, 5, 1, 6, "\r\n"},
      {"up", 10, 5, 10, 2, "\x1b[3A"},
      {"down", 10, 5, 10, 9, "\x1b[4B"},
      {"elsewhere", 10, 5, 40, 20, "\x1b[20;40H"},
      {"home", 10, 5, 1, 1, "\x1b[H"},
  };
  for (const Row& row : rows) {
    ScreenModel model;
    TerminalRenderer renderer(Charset::kUtf8);
    model.GotoXY(row.from_column, row.from_row);
    renderer.Frame(model);
    model.GotoXY(row.to_column, row.to_row);
    EXPECT_EQ(renderer.Frame(model), row.move) << row.label;
  }
}

TEST(Renderer, ShortGapsInTheSameColourArePrintedAgain) {
  ScreenModel model;
  TerminalRenderer renderer(Charset::kUtf8);
  model.GotoXY(1, 3);
  model.Write("abcdef");
  renderer.Frame(model);
  model.GotoXY(1, 3);
  model.Write("X");
  model.GotoXY(4, 3);
  model.Write("Y");
  EXPECT_EQ(renderer.Frame(model), "\x1b[?25l\rXbcY\x1b[?25h");
}

TEST(Renderer, Cp437TerminalGetsRawBytesAndNoControlBytes) {
  ScreenModel model;
  FillWithEveryByte(model);
  TerminalRenderer renderer(Charset::kCp437);
  const std::string frame = renderer.Frame(model);
  std::string text;  // the frame without its CSI sequences
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] != '\x1b') {
      text.push_back(frame[i]);
      continue;
    }
    ASSERT_LT(i + 1, frame.size());
    ASSERT_EQ(frame[i + 1], '[') << "at " << i;
    for (i += 2; i < frame.size() && !(frame[i] >= 0x40 && frame[i] <= 0x7E); ++i) {
    }
  }
  std::string expected;
  for (int value = 0; value < ScreenModel::kColumns * ScreenModel::kRows; ++value) {
    const auto byte = static_cast<std::uint8_t>(value % 256);
    expected.push_back(byte == 0                     ? ' '
                       : byte < 0x20 || byte == 0x7F ? '?'
                                                     : static_cast<char>(byte));
  }
  EXPECT_EQ(text, expected);
}

// A plain ANSI-BBS terminal: bright colours as bold and blink, which only a reset turns off.
TEST(Renderer, AnsiBbsDialectShowsBrightColoursAsBoldAndBlink) {
  struct Row {
    const char* label;
    std::uint8_t first, second;
    std::string colours;  // "ab" drawn at home in the two colours, from grey on black
  };
  const Row rows[] = {
      {"bright foreground, then not", 0x0E, 0x06, "\x1b[1;33ma\x1b[0;33;40mb"},
      {"bright background, then not", 0xC0, 0x40, "\x1b[5;30;41ma\x1b[0;30;41mb"},
      {"bold kept over a colour change", 0x0F, 0x0E, "\x1b[1ma\x1b[33mb"},
      {"both bright, then only one", 0x9F, 0x1F, "\x1b[1;5;44ma\x1b[0;1;37;44mb"},
  };
  for (const Row& row : rows) {
    ScreenModel model;
    TerminalRenderer renderer(Charset::kCp437, kAnsiBbsDialect);
    renderer.Frame(model);
    model.SetColor(row.first);
    model.PutGlyph('a');
    model.SetColor(row.second);
    model.PutGlyph('b');
    model.GotoXY(1, 1);
    EXPECT_EQ(renderer.Frame(model), row.colours + "\r") << row.label;
  }
}

TEST(Renderer, SpinWheelCostsAFewBytesPerFrame) {
  ScreenModel model;
  AnsiInterpreter ansi(model);
  TerminalRenderer renderer(Charset::kUtf8);
  ansi.Write("\x1b[1;37;44m\x1b[2JCounting lines ");
  renderer.Frame(model);
  const char wheel[] = "|/-\\";
  std::size_t bytes = 0;
  int frames = 0;
  for (int line = 0; line < 100000; ++line) {
    ansi.Write("\x1b[1;16H");
    model.PutGlyph(static_cast<std::uint8_t>(wheel[line % 4]));
    if (line % 100 == 0) {  // the pacer lets one frame in many through
      bytes += renderer.Frame(model).size();
      ++frames;
    }
  }
  EXPECT_LE(bytes, static_cast<std::size_t>(frames) * 32);
}

TEST(FramePacer, AtMostOneFrameAnInterval) {
  using namespace std::chrono_literals;
  FramePacer pacer(33ms);
  const FramePacer::Clock::time_point start{};
  EXPECT_TRUE(pacer.Due(start));
  EXPECT_FALSE(pacer.Due(start + 10ms));
  EXPECT_FALSE(pacer.Due(start + 32ms));
  EXPECT_TRUE(pacer.Due(start + 33ms));
  pacer.Drawn(start + 50ms);
  EXPECT_FALSE(pacer.Due(start + 70ms));
  EXPECT_TRUE(pacer.Due(start + 83ms));
}

#if KESTOVAR_HAVE_VTERM

// A terminal emulator (80 x 25 unless told) that the renderer's output is fed to; it says what a
// user sees, and counts the lines scrolled off its top while it is fed.
class Oracle {
 public:
  explicit Oracle(int columns = ScreenModel::kColumns, int rows = ScreenModel::kRows,
                  bool bold_and_blink = false)
      : vt_(vterm_new(rows, columns)),
        columns_(columns),
        rows_(rows),
        bold_and_blink_(bold_and_blink) {
    vterm_set_utf8(vt_, 1);
    // A PC's bright colours on a plain ANSI-BBS terminal: bold is the bright foreground.
    vterm_state_set_bold_highbright(vterm_obtain_state(vt_), bold_and_blink ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Oracle*>(user)->scrolled_;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Oracle() { vterm_free(vt_); }
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // The terminal's window changes its size (what it loses in doing so is not counted).
  void Resize(int columns, int rows) {
    vterm_set_size(vt_, rows, columns);
    columns_ = columns;
    rows_ = rows;
    scrolled_ = 0;
  }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // The character shown at a cell (1-based), a blank for an empty one.
  char32_t CharAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }

  // Fails the test at the first cell or cursor that differs from the part of the model that
  // fits the terminal, top-left; beyond the model the terminal must be blank, and nothing may
  // have scrolled.
  void ExpectShows(const ScreenModel& model, const std::string& label) const {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        if (column > ScreenModel::kColumns || row > ScreenModel::kRows) {
          ASSERT_EQ(static_cast<std::uint32_t>(CharAt(column, row)),
                    static_cast<std::uint32_t>(U' '))
              << label << " beyond the screen at " << column << "," << row;
          continue;
        }
        ExpectCell(model.At(column, row), column, row, label);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    ASSERT_EQ(scrolled_, 0) << label << ": the terminal scrolled";
    const int visible_columns = std::min(columns_, ScreenModel::kColumns);
    const int visible_rows = std::min(rows_, ScreenModel::kRows);
    ExpectCursor(std::min(model.column(), visible_columns), std::min(model.row(), visible_rows),
                 label);
  }

  // Fails the test unless the terminal's cell (1-based) shows the model's cell in its colours.
  void ExpectCell(const Cell& expected, int column, int row, const std::string& label) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    const char32_t glyph = expected.character == 0 ? U' ' : Cp437ToUnicode(expected.character);
    ASSERT_EQ(static_cast<std::uint32_t>(shown), static_cast<std::uint32_t>(glyph))
        << label << " character at " << column << "," << row;
    ASSERT_EQ(cell.width, 1) << label << " at " << column << "," << row;
    ASSERT_EQ(ColourIndex(cell.fg), ExpectedIndex(expected.attribute & 0x0F))
        << label << " foreground at " << column << "," << row;
    const int background = expected.attribute >> 4;
    ASSERT_EQ(ColourIndex(cell.bg), ExpectedIndex(bold_and_blink_ ? background & 7 : background))
        << label << " background at " << column << "," << row;
    ASSERT_FALSE(cell.attrs.reverse) << label;
    if (bold_and_blink_) {
      ASSERT_EQ(cell.attrs.bold != 0, (expected.attribute & 0x08) != 0) << label << " bold";
      ASSERT_EQ(cell.attrs.blink != 0, (expected.attribute & 0x80) != 0) << label << " blink";
    } else {
      ASSERT_FALSE(cell.attrs.blink || cell.attrs.bold) << label;
    }
  }

  void ExpectCursor(int column, int row, const std::string& label) const {
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    EXPECT_EQ(cursor.col + 1, column) << label << " cursor";
    EXPECT_EQ(cursor.row + 1, row) << label << " cursor";
  }

 private:
  static int ColourIndex(const VTermColor& colour) {
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
  }
  // The ANSI palette index (0-15) that shows a PC colour nibble.
  static int ExpectedIndex(int nibble) { return PcToAnsiColour(nibble & 7) + (nibble & 8); }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int columns_;
  int rows_;
  bool bold_and_blink_;
  int scrolled_ = 0;
};

TEST(RendererOracle, FirstFrameShowsEveryByteInEveryColour) {
  ScreenModel model;
  FillWithEveryByte(model);
  model.GotoXY(33, 17);
  Oracle oracle;
  oracle.Feed("\x1b[1;5;7;35;46mjunk left by others\x1b[3;3H");
  TerminalRenderer renderer(Charset::kUtf8);
  oracle.Feed(renderer.Frame(model));
  oracle.ExpectShows(model, "first frame");
}

// A few edits, or a few hundred, through every way the host changes the model.
void RandomEdits(std::mt19937& random, ScreenModel& model, AnsiInterpreter& ansi) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto byte = [&pick] { return static_cast<std::uint8_t>(pick(0, 255)); };
  const int edits = pick(0, 3) == 0 ? pick(50, 400) : pick(1, 8);
  for (int edit = 0; edit < edits; ++edit) {
    switch (pick(0, 9)) {
      case 0:
        model.GotoXY(pick(1, 80), pick(1, 25));
        break;
      case 1:
        model.SetColor(byte());
        break;
      case 2:
        model.PutGlyph(byte());
        break;
      case 3:
        model.Write(byte());
        break;  // includes CR, LF, form feed, backspace
      case 4:
        model.ClearEol();
        break;
      case 5:
        model.Write("text\r\n");
        break;  // scrolls at the bottom
      case 6:
        ansi.Write("\x1b[" + std::to_string(pick(0, 30)) + "ABCD"[pick(0, 3)]);
        break;
      case 7:
        ansi.Write("\x1b[" + std::to_string(pick(0, 1)) + ";" + std::to_string(pick(30, 37)) + ";" +
                   std::to_string(pick(40, 47)) + "m");
        break;
      case 8:
        ansi.Write("\x1b[" + std::to_string(pick(0, 2)) + "JK"[pick(0, 1)]);
        break;
      default:
        if (pick(0, 20) == 0) model.Clear();
        break;
    }
  }
}

// Random edits through every way the host changes the model, rendered now and then; after every
// frame the terminal shows exactly the model.
TEST(RendererOracle, RandomEditsStayInStep) {
  std::mt19937 random(20261222);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  ScreenModel model;
  AnsiInterpreter ansi(model);
  TerminalRenderer renderer(Charset::kUtf8);
  Oracle oracle;
  for (int frame = 0; frame < 300; ++frame) {
    RandomEdits(random, model, ansi);
    if (pick(0, 40) == 0) {
      renderer.Invalidate();
      oracle.Feed("\x1b[0;41m\x1b[2Jscribbled over");
    }
    oracle.Feed(renderer.Frame(model));
    oracle.ExpectShows(model, "frame " + std::to_string(frame));
    if (HasFatalFailure()) return;
  }
}

// True for a CSI sequence's parameters and final byte that a plain ANSI-BBS terminal takes: a
// cursor position, erase line and screen, and SGR with reset, bold, blink, reverse and the eight
// colours.
bool IsPlainAnsi(const std::string& parameters, char final_byte) {
  std::vector<std::string> numbers(1);
  for (const char c : parameters) {
    if (c == ';') {
      numbers.emplace_back();
    } else if (c >= '0' && c <= '9') {
      numbers.back().push_back(c);
    } else {
      return false;  // a private marker or an intermediate
    }
  }
  switch (final_byte) {
    case 'H':
    case 'f':
      return numbers.size() <= 2;
    case 'K':
      return parameters.empty() || parameters == "0";
    case 'J':
      return parameters.empty() || parameters == "0" || parameters == "2";
    case 'm':
      return std::all_of(numbers.begin(), numbers.end(), [](const std::string& n) {
        const int value = n.empty() ? 0 : std::stoi(n);
        return value == 0 || value == 1 || value == 5 || value == 7 ||
               (value >= 30 && value <= 37) || (value >= 40 && value <= 47);
      });
    default:
      return false;
  }
}

// The escape sequences of `frame` that a plain ANSI-BBS terminal does not take.
std::vector<std::string> NotPlainAnsi(const std::string& frame) {
  std::vector<std::string> found;
  for (std::size_t at = frame.find('\x1b'); at != std::string::npos;
       at = frame.find('\x1b', at + 1)) {
    std::size_t end = at + 2;
    while (end < frame.size() && !(frame[end] >= 0x40 && frame[end] <= 0x7E)) ++end;
    const bool csi = at + 1 < frame.size() && frame[at + 1] == '[' && end < frame.size();
    if (!csi || !IsPlainAnsi(frame.substr(at + 2, end - at - 2), frame[end])) {
      found.push_back(frame.substr(at, 24));
    }
  }
  return found;
}

// The same random edits for a plain ANSI-BBS terminal: every frame keeps it in step, bright
// colours shown as bold and blink, and sends nothing but the plain sequences.
TEST(RendererOracle, AnsiBbsDialectStaysInStepWithThePlainSequences) {
  std::mt19937 random(20261224);
  ScreenModel model;
  FillWithEveryByte(model);
  AnsiInterpreter ansi(model);
  TerminalRenderer renderer(Charset::kUtf8, kAnsiBbsDialect);
  Oracle oracle(ScreenModel::kColumns, ScreenModel::kRows, true);
  for (int frame = 0; frame < 300; ++frame) {
    const std::string bytes = renderer.Frame(model);
    ASSERT_EQ(NotPlainAnsi(bytes), std::vector<std::string>{}) << "frame " << frame;
    oracle.Feed(bytes);
    oracle.ExpectShows(model, "frame " + std::to_string(frame));
    if (HasFatalFailure()) return;
    RandomEdits(random, model, ansi);
  }
}

// Terminals smaller than the screen, a little smaller, the same, and larger.
constexpr std::pair<int, int> kTerminalSizes[] = {
    {40, 10}, {60, 20}, {79, 24}, {80, 25}, {132, 50}};

std::string SizeLabel(int columns, int rows) {
  return std::to_string(columns) + "x" + std::to_string(rows);
}

// Every cell holds a glyph, the last column and row among them, and random edits follow: at
// every size the terminal shows the part of the screen that fits, and never scrolls or wraps.
TEST(RendererOracle, EveryTerminalSizeShowsThePartThatFits) {
  for (const auto& [columns, rows] : kTerminalSizes) {
    const std::string size = SizeLabel(columns, rows);
    std::mt19937 random(static_cast<unsigned>(columns * 100 + rows));
    ScreenModel model;
    FillWithEveryByte(model);
    model.GotoXY(80, 25);
    AnsiInterpreter ansi(model);
    TerminalRenderer renderer(Charset::kUtf8);
    renderer.Resize(columns, rows);
    Oracle oracle(columns, rows);
    oracle.Feed(renderer.Frame(model));
    oracle.ExpectShows(model, size + " first frame");
    for (int frame = 0; frame < 100 && !HasFatalFailure(); ++frame) {
      RandomEdits(random, model, ansi);
      oracle.Feed(renderer.Frame(model));
      oracle.ExpectShows(model, size + " frame " + std::to_string(frame));
    }
    if (HasFatalFailure()) return;
  }
}

// A viewer counts a long file with its wheel turning on the last row while the window is
// shrunk, shrunk again, grown and put back: the frames drawn during the work show the part that
// fits after each resize, and the whole screen once there is room again.
TEST(RendererOracle, AResizeWhileCountingKeepsTheScreenInPlace) {
  ScreenModel model;
  AnsiInterpreter ansi(model);
  ansi.Write("\x1b[0;37;44m\x1b[2J");
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    ansi.Write("\x1b[" + std::to_string(row) + ";1H\xBA row " + std::to_string(row));
    ansi.Write("\x1b[" + std::to_string(row) + ";80H\xBA");
  }
  ansi.Write("\x1b[25;2H\x1b[1;33mCounting lines ");
  TerminalRenderer renderer(Charset::kUtf8);
  Oracle oracle;
  const char wheel[] = "|/-\\";
  for (int line = 0; line < 6000; ++line) {
    model.GotoXY(17, 25);
    model.PutGlyph(static_cast<std::uint8_t>(wheel[line % 4]));
    if (line % 1000 == 500) {
      const auto [columns, rows] = kTerminalSizes[(line / 1000) % std::size(kTerminalSizes)];
      oracle.Resize(columns, rows);
      renderer.Resize(columns, rows);
    }
    if (line % 50 == 0) {
      oracle.Feed(renderer.Frame(model));
      oracle.ExpectShows(
          model, SizeLabel(oracle.columns(), oracle.rows()) + " line " + std::to_string(line));
      if (HasFatalFailure()) return;
    }
  }
}

// After the board leaves its screen, the rows in use stay on the terminal's ordinary one in
// their colours, below the command that ran it: clipped to the terminal's width, nothing wrapped.
TEST(RendererOracle, TheLastPageLeavesTheRowsInUse) {
  ScreenModel model;
  AnsiInterpreter ansi(model);
  ansi.Write("\n\n\x1b[1;37mF\x1b[0;37mile does not \x1b[1;37mE\x1b[0;37mxist !");
  ansi.Write("\x1b[5;1H\x1b[44m\x1b[K\x1b[5;70H\x1b[33mblue end");  // a row in colour
  ansi.Write("\x1b[0m\x1b[20;1H");  // the cursor lower: rows in use are what shows
  for (const auto& [columns, rows] : kTerminalSizes) {
    if (rows < 8) continue;
    const std::string size = SizeLabel(columns, rows);
    TerminalRenderer renderer(Charset::kUtf8);
    renderer.Resize(columns, rows);
    Oracle oracle(columns, rows);
    oracle.Feed("$ kestovar v NOSUCHFILE\r\n");
    oracle.Feed(renderer.LastPage(model));
    for (int row = 1; row <= 5; ++row) {
      for (int column = 1; column <= std::min(columns, ScreenModel::kColumns); ++column) {
        const Cell& cell = model.At(column, row);
        if (cell.character == ' ' && (cell.attribute & 0x70) == 0) {
          ASSERT_EQ(oracle.CharAt(column, row + 1), U' ') << size << " at " << column << "," << row;
        } else {
          oracle.ExpectCell(cell, column, row + 1, size);
        }
        if (HasFatalFailure()) return;
      }
    }
    for (int column = 1; column <= columns; ++column) {
      ASSERT_EQ(oracle.CharAt(column, 7), U' ') << size << ": nothing below the rows in use";
    }
    oracle.ExpectCursor(1, 7, size);
  }
}

#endif  // KESTOVAR_HAVE_VTERM

}  // namespace
}  // namespace kestovar::board
