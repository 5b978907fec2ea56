#include "board/screen/renderer.h"

#include <algorithm>
#include <string_view>

#include "board/charset/cp437.h"
#include "board/charset/utf8.h"
#include "board/screen/ansi_colour.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kResetAndClear = "\x1b[0m\x1b[2J";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kEraseLine = "\x1b[K";

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// A CSI sequence with one count: ESC [ n X, the count left out when it is 1.
std::string CountedMove(int count, char final_byte) {
  std::string move = "\x1b[";
  if (count != 1) AppendNumber(move, count);
  move.push_back(final_byte);
  return move;
}

std::string AbsoluteMove(int column, int row) {
  std::string move = "\x1b[";
  if (row != 1 || column != 1) AppendNumber(move, row);
  if (column != 1) {
    move.push_back(';');
    AppendNumber(move, column);
  }
  move.push_back('H');
  return move;
}

// The SGR parameter for the foreground (low nibble) or background (high nibble) of a PC
// attribute: 30-37 and 40-47, and with aixterm's colours the bright ones 90-97 and 100-107 (a
// bright background is shown bright, never blinking). Without them the bright bit is left to
// SGR 1 or 5.
int ColourParameter(std::uint8_t attribute, bool background, bool aixterm) {
  const int nibble = background ? attribute >> 4 : attribute & 0x0F;
  const int ansi = PcToAnsiColour(nibble & 7);
  const bool bright = aixterm && (nibble & 8) != 0;
  return (background ? 40 : 30) + ansi + (bright ? 60 : 0);
}

// Keeps the shorter of two ways to move the cursor.
void KeepShorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// True for a cell that shows nothing on the terminal's own background: a blank on black.
bool IsBlank(const Cell& cell) {
  return (cell.character == ' ' || cell.character == 0) && (cell.attribute & 0xF0) == 0;
}

void AppendParameter(std::string& sgr, int parameter) {
  if (sgr.back() != '[') sgr.push_back(';');
  AppendNumber(sgr, parameter);
}

// Changes a terminal's colour, `pen` (unknown when empty), to a PC attribute, naming only what
// differs. Without aixterm's colours the bright bits are bold and blink, which only a reset
// turns off: a pen that loses either starts again from the reset.
void ChangePen(std::string& out, std::optional<std::uint8_t>& pen, std::uint8_t attribute,
               const TerminalDialect& dialect) {
  if (pen == attribute) return;
  constexpr std::uint8_t kBrightBits = 0x88;
  const bool aixterm = dialect.aixterm_colours;
  const bool reset = !pen || (!aixterm && (*pen & kBrightBits & ~attribute) != 0);
  const std::uint8_t from = reset ? 0x07 : *pen;
  std::string sgr = "\x1b[";
  if (reset) AppendNumber(sgr, 0);
  if (!aixterm && (attribute & 0x08) != 0 && (reset || (from & 0x08) == 0)) {
    AppendParameter(sgr, 1);
  }
  if (!aixterm && (attribute & 0x80) != 0 && (reset || (from & 0x80) == 0)) {
    AppendParameter(sgr, 5);
  }
  const std::uint8_t colour_bits = aixterm ? 0xFF : 0x77;
  if (reset || ((from ^ attribute) & colour_bits & 0x0F) != 0) {
    AppendParameter(sgr, ColourParameter(attribute, false, aixterm));
  }
  if (reset || ((from ^ attribute) & colour_bits & 0xF0) != 0) {
    AppendParameter(sgr, ColourParameter(attribute, true, aixterm));
  }
  sgr.push_back('m');
  if (sgr != "\x1b[m") out += sgr;
  pen = attribute;
}

}  // namespace

void TerminalRenderer::Resize(int columns, int rows) {
  const bool known = columns > 0 && rows > 0;
  terminal_columns_ = known ? columns : ScreenModel::kColumns;
  terminal_rows_ = known ? rows : ScreenModel::kRows;
  visible_columns_ = std::min(terminal_columns_, ScreenModel::kColumns);
  visible_rows_ = std::min(terminal_rows_, ScreenModel::kRows);
  Invalidate();
}

std::string TerminalRenderer::Frame(const ScreenModel& model) {
  std::string out;
  const bool complete = !valid_;
  if (complete) {
    out += kResetAndClear;
    pen_.reset();
    cursor_.reset();
    valid_ = true;
  }
  bool drew = false;
  for (int row = 1; row <= visible_rows_; ++row) {
    for (int column = 1; column <= visible_columns_; ++column) {
      const Cell& cell = model.At(column, row);
      Cell& shown = shown_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
      if (!complete && shown == cell) continue;
      if (!drew && dialect_.hides_cursor) out += kHideCursor;
      drew = true;
      DrawCell(out, model, {column, row});
      shown = cell;
    }
  }
  MoveTo(out, model,
         {std::min(model.column(), visible_columns_), std::min(model.row(), visible_rows_)});
  if (drew && dialect_.hides_cursor) out += kShowCursor;
  return out;
}

std::string TerminalRenderer::BelowScreen(const ScreenModel& model, std::string_view text) {
  if (terminal_rows_ <= ScreenModel::kRows) return {};
  std::string out = AbsoluteMove(1, ScreenModel::kRows + 1);
  out += kReset;
  // One column short of the edge, so that the text never leaves the terminal waiting to wrap.
  AppendText(out, text, terminal_columns_ - 1);
  out += kEraseLine;
  pen_.reset();
  cursor_.reset();
  MoveTo(out, model,
         {std::min(model.column(), visible_columns_), std::min(model.row(), visible_rows_)});
  return out;
}

std::string TerminalRenderer::OverBottomLine(const ScreenModel& model, std::string_view pc_text,
                                             std::uint8_t attribute) {
  std::string out = AbsoluteMove(1, visible_rows_);
  SetPen(out, attribute);
  // One column short of the edge, so that the text never leaves the terminal waiting to wrap.
  const auto width = static_cast<std::size_t>(visible_columns_ - 1);
  for (const char c : pc_text.substr(0, std::min(width, pc_text.size()))) {
    AppendGlyph(out, static_cast<std::uint8_t>(c));
  }
  out += kEraseLine;
  cursor_.reset();
  MoveTo(out, model,
         {std::min(model.column(), visible_columns_), std::min(model.row(), visible_rows_)});
  return out;
}

std::string TerminalRenderer::LastPage(const ScreenModel& model) const {
  int last_row = 0;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      if (!IsBlank(model.At(column, row))) last_row = row;
    }
  }
  std::string out;
  for (int row = 1; row <= last_row; ++row) {
    int end = visible_columns_;  // the line without its blanks on black at the end
    while (end > 0 && IsBlank(model.At(end, row))) --end;
    std::optional<std::uint8_t> pen;
    for (int column = 1; column <= end; ++column) {
      const Cell& cell = model.At(column, row);
      ChangePen(out, pen, cell.attribute, dialect_);
      AppendGlyph(out, cell.character);
    }
    // Reset before the line ends, so that a scroll does not fill the new line with a colour.
    out += kReset;
    out += "\r\n";
  }
  return out;
}

void TerminalRenderer::DrawCell(std::string& out, const ScreenModel& model, Position at) {
  const Cell& cell = model.At(at.column, at.row);
  MoveTo(out, model, at);
  SetPen(out, cell.attribute);
  AppendGlyph(out, cell.character);
  // After the last column the terminal waits to wrap; terminals differ in what a move does
  // then, so the next move is an absolute one.
  if (at.column == visible_columns_) {
    cursor_.reset();
  } else {
    cursor_ = Position{at.column + 1, at.row};
  }
}

// Moves the terminal's cursor by the shortest of: an absolute move; a relative move along the
// row or the column; CR and LFs to the start of a lower line; or, along the row to the right,
// printing again the unchanged cells in between when they are in the current colour.
void TerminalRenderer::MoveTo(std::string& out, const ScreenModel& model, Position to) {
  if (cursor_ && cursor_->column == to.column && cursor_->row == to.row) return;
  std::string best = AbsoluteMove(to.column, to.row);
  if (cursor_) {
    const Position from = *cursor_;
    const bool relative = dialect_.relative_moves;
    if (from.row == to.row) {
      const int distance = to.column - from.column;
      if (relative) {
        KeepShorter(best, distance > 0 ? CountedMove(distance, 'C') : CountedMove(-distance, 'D'));
      }
      if (to.column == 1) KeepShorter(best, "\r");
      if (distance > 0 && CanReprint(model, to)) {
        std::string reprint;
        for (int column = from.column; column < to.column; ++column) {
          AppendGlyph(reprint, model.At(column, to.row).character);
        }
        KeepShorter(best, std::move(reprint));
      }
    } else if (from.column == to.column && relative) {
      const int distance = to.row - from.row;
      KeepShorter(best, distance > 0 ? CountedMove(distance, 'B') : CountedMove(-distance, 'A'));
    }
    if (to.column == 1 && to.row > from.row) {
      std::string down = "\r";
      down.append(static_cast<std::size_t>(to.row - from.row), '\n');
      KeepShorter(best, std::move(down));
    }
  }
  out += best;
  cursor_ = to;
}

// True when the cells from the cursor up to `to` show on the terminal what the model holds, in
// the terminal's current colour, so printing them again moves the cursor without a change.
bool TerminalRenderer::CanReprint(const ScreenModel& model, Position to) const {
  if (!pen_ || !cursor_) return false;
  for (int column = cursor_->column; column < to.column; ++column) {
    const Cell& cell = model.At(column, to.row);
    const Cell& shown =
        shown_[static_cast<std::size_t>(to.row - 1)][static_cast<std::size_t>(column - 1)];
    if (cell != shown || cell.attribute != *pen_) return false;
  }
  return true;
}

// Changes the terminal's colour to a PC attribute, naming only what differs.
void TerminalRenderer::SetPen(std::string& out, std::uint8_t attribute) {
  ChangePen(out, pen_, attribute, dialect_);
}

void TerminalRenderer::AppendGlyph(std::string& out, std::uint8_t character) const {
  AppendTerminalGlyph(out, charset_, character);
}

// Appends at most `width` characters of UTF-8 text in the terminal's character set; what the
// terminal cannot show, or what is not a character, becomes '?'.
void TerminalRenderer::AppendText(std::string& out, std::string_view utf8, int width) const {
  for (int shown = 0; shown < width && !utf8.empty(); ++shown) {
    const Utf8Step step = DecodeUtf8Step(utf8);
    const std::size_t length = std::max<std::size_t>(step.length, 1);
    const bool control = step.code_point < 0x20 || step.code_point == 0x7F;
    if (step.status != Utf8Step::Status::kOk || control) {
      out.push_back('?');
    } else if (charset_ == Charset::kUtf8) {
      out.append(utf8.substr(0, length));
    } else {
      const auto byte = UnicodeToCp437(step.code_point);
      out.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    utf8.remove_prefix(std::min(length, utf8.size()));
  }
}

void AppendTerminalGlyph(std::string& out, TerminalRenderer::Charset charset,
                         std::uint8_t character) {
  if (character == 0) {
    out.push_back(' ');
  } else if (charset == TerminalRenderer::Charset::kUtf8) {
    AppendUtf8(out, Cp437ToUnicode(character));
  } else if (character < 0x20 || character == 0x7F) {
    out.push_back('?');
  } else {
    out.push_back(static_cast<char>(character));
  }
}

}  // namespace kestovar::board
