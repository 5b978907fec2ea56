/*
 * Checks the exact bytes TerminalRenderer sends for a ScreenModel, and when a FramePacer lets a
 * frame through. A test edits a model, directly or through an AnsiInterpreter, and calls Frame,
 * which returns what has changed since the frame before; an early Frame call whose result is
 * dropped therefore sets the baseline for the next. Where libvterm is built in, an Oracle feeds
 * the bytes to a terminal emulator and compares its cells and cursor with the model, however the
 * sequences are spelt.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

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
      // As 7 and 256 share no factor, 256 cells in a row take 256 different attributes. A given
      // byte always comes with the same one: 'A' is 65, and 455 % 256 gives 0xC7.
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
  // PC and ANSI number colours differently: PC blue 1 is ANSI 4, hence 44, and PC 14 is 6 + 8, the
  // bright form of ANSI 3, hence 93. The cursor is hidden while cells are drawn.
  EXPECT_EQ(renderer.Frame(model), "\x1b[?25l\x1b[5;10H\x1b[93;44mA\x1b[?25h");
  model.SetColor(0x14);  // only the foreground changes
  model.PutGlyph(0xC9);
  // The terminal's cursor already stands at column 11 after the A, so no move is sent, and the
  // unchanged background is not repeated. 0xC9 goes out as the three UTF-8 bytes of its
  // box-drawing glyph.
  EXPECT_EQ(renderer.Frame(model), "\x1b[?25l\x1b[31m\xE2\x95\x94\x1b[?25h");
  model.SetColor(0xC0);  // bright red background: bright, not blinking
  model.GotoXY(1, 1);
  model.PutGlyph(' ');
  EXPECT_EQ(renderer.Frame(model), "\x1b[?25l\x1b[H\x1b[30;101m \x1b[?25h");
  model.GotoXY(2, 25);
  // Printing the blank at 1,1 left the cursor at column 2 of row 1, so 24 rows down is enough.
  // With no cell to draw, nothing hides the cursor.
  EXPECT_EQ(renderer.Frame(model), "\x1b[24B") << "a cursor move alone";
}

TEST(Renderer, CursorMovesTakeTheShortestForm) {
  struct Row {
    const char* label;
    int from_column, from_row, to_column, to_row;
    std::string move;
  };
  // Sizes decide the form: one blank is a byte against three for a CSI move, but five blanks are
  // longer than the four bytes of "\x1b[5C". The table gives columns first, while the CSI position
  // has the row first.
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
  // Printing "bc" again takes two bytes, where skipping it with "\x1b[2C" would take four. The Y
  // leaves the cursor at column 5, where the model has it, so no move follows.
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
    // The '[' lies in the range of final bytes itself, so the scan must start after it. It stops
    // on the final byte, which the outer loop's ++i then steps over.
    for (i += 2; i < frame.size() && !(frame[i] >= 0x40 && frame[i] <= 0x7E); ++i) {
    }
  }
  std::string expected;
  // The text kept every byte outside the sequences, so the frame must print all cells in reading
  // order, with no CR or LF between the rows.
  for (int value = 0; value < ScreenModel::kColumns * ScreenModel::kRows; ++value) {
    const auto byte = static_cast<std::uint8_t>(value % 256);
    // For example, a cell holding 0x1B must arrive as '?', or the terminal would take it for the
    // start of a sequence; 0x80 and above pass unchanged.
    expected.push_back(byte == 0                     ? ' '
                       : byte < 0x20 || byte == 0x7F ? '?'
                                                     : static_cast<char>(byte));
  }
  EXPECT_EQ(text, expected);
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
  // The bound is on the sum, not on each frame: 1000 frames may take 32,000 bytes. The first full
  // frame is not counted.
  EXPECT_LE(bytes, static_cast<std::size_t>(frames) * 32);
}

TEST(FramePacer, AtMostOneFrameAnInterval) {
  using namespace std::chrono_literals;
  FramePacer pacer(33ms);
  // Times are passed in, so the test needs no sleeping and any starting point will do.
  const FramePacer::Clock::time_point start{};
  EXPECT_TRUE(pacer.Due(start));
  EXPECT_FALSE(pacer.Due(start + 10ms));
  EXPECT_FALSE(pacer.Due(start + 32ms));
  // Refused calls do not push the interval back: the 33 ms count from the frame granted at the
  // start, not from the call at 32 ms.
  EXPECT_TRUE(pacer.Due(start + 33ms));
  pacer.Drawn(start + 50ms);
  // Drawn restarts the interval: 70 is 37 ms after the last grant, but only 20 ms after the frame
  // drawn at 50.
  EXPECT_FALSE(pacer.Due(start + 70ms));
  EXPECT_TRUE(pacer.Due(start + 83ms));
}

#if KESTOVAR_HAVE_VTERM

// A terminal emulator of 80 x 25 that the renderer's output is fed to; it says what a user sees.
class Oracle {
 public:
  Oracle() : vt_(vterm_new(ScreenModel::kRows, ScreenModel::kColumns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  // Frees the screen as well, which belongs to the terminal. A copy of the Oracle would free both
  // twice, so copying is deleted.
  ~Oracle() { vterm_free(vt_); }
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Fails the test at the first cell or cursor that differs from the model.
  void ExpectShows(const ScreenModel& model, const std::string& label) const {
    // An ASSERT leaves only this function, so a caller that loops must check HasFatalFailure
    // itself.
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        const Cell& expected = model.At(column, row);
        const char32_t glyph = expected.character == 0 ? U' ' : Cp437ToUnicode(expected.character);
        const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        ASSERT_EQ(static_cast<std::uint32_t>(shown), static_cast<std::uint32_t>(glyph))
            << label << " character at " << column << "," << row;
        ASSERT_EQ(cell.width, 1) << label << " at " << column << "," << row;
        // Attribute 0x1E wants foreground index 3 + 8 = 11 and background index 4. A colour that
        // is not indexed gives -1, which matches no nibble.
        ASSERT_EQ(ColourIndex(cell.fg), ExpectedIndex(expected.attribute & 0x0F))
            << label << " foreground at " << column << "," << row;
        ASSERT_EQ(ColourIndex(cell.bg), ExpectedIndex(expected.attribute >> 4))
            << label << " background at " << column << "," << row;
        ASSERT_FALSE(cell.attrs.blink || cell.attrs.bold || cell.attrs.reverse) << label;
      }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    // The model's column can pass the last one once that cell is written, while the terminal's
    // cursor stays on it.
    EXPECT_EQ(cursor.col + 1, std::min(model.column(), ScreenModel::kColumns)) << label;
    EXPECT_EQ(cursor.row + 1, model.row()) << label;
  }

 private:
  static int ColourIndex(const VTermColor& colour) {
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
  }
  // The ANSI palette index (0-15) that shows a PC colour nibble.
  static int ExpectedIndex(int nibble) { return PcToAnsiColour(nibble & 7) + (nibble & 8); }

  VTerm* vt_;
  VTermScreen* screen_;
};

TEST(RendererOracle, FirstFrameShowsEveryByteInEveryColour) {
  ScreenModel model;
  FillWithEveryByte(model);
  model.GotoXY(33, 17);
  Oracle oracle;
  // The terminal starts with foreign text, attributes and cursor position, so the first frame
  // passes only if it assumes nothing about them.
  oracle.Feed("\x1b[1;5;7;35;46mjunk left by others\x1b[3;3H");
  TerminalRenderer renderer(Charset::kUtf8);
  oracle.Feed(renderer.Frame(model));
  oracle.ExpectShows(model, "first frame");
}

// Random edits through every way the host changes the model, rendered now and then; after every
// frame the terminal shows exactly the model.
TEST(RendererOracle, RandomEditsStayInStep) {
  // The fixed seed lets a failure repeat with the same build; another compiler or standard library
  // may draw a different series.
  std::mt19937 random(20261222);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto byte = [&pick] { return static_cast<std::uint8_t>(pick(0, 255)); };
  ScreenModel model;
  AnsiInterpreter ansi(model);
  TerminalRenderer renderer(Charset::kUtf8);
  Oracle oracle;
  for (int frame = 0; frame < 300; ++frame) {
    // About one frame in four gets a large batch, so both wide redraws and small differences are
    // compared.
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
          ansi.Write("\x1b[" + std::to_string(pick(0, 1)) + ";" + std::to_string(pick(30, 37)) +
                     ";" + std::to_string(pick(40, 47)) + "m");
          break;
        case 8:
          ansi.Write("\x1b[" + std::to_string(pick(0, 2)) + "JK"[pick(0, 1)]);
          break;
        default:
          // Clears come about once in 210 edits, which leaves content time to build up.
          if (pick(0, 20) == 0) model.Clear();
          break;
      }
    }
    if (pick(0, 40) == 0) {
      // Without this call the renderer would compare with a picture the terminal no longer shows,
      // and leave the scribble in unchanged cells.
      renderer.Invalidate();
      oracle.Feed("\x1b[0;41m\x1b[2Jscribbled over");
    }
    oracle.Feed(renderer.Frame(model));
    oracle.ExpectShows(model, "frame " + std::to_string(frame));
    if (HasFatalFailure()) return;
  }
}

#endif  // KESTOVAR_HAVE_VTERM

}  // namespace
}  // namespace kestovar::board
