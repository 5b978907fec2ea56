#pragma once
// One node's 80 x 25 text screen: a character and an attribute per cell, a cursor and the current
// colour. Host output operations write it; renderers read it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestovar::board {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  ScreenModel() = default;
  // A copy has its own cursor cell.
  ScreenModel(const ScreenModel& other) { *this = other; }
  ScreenModel& operator=(const ScreenModel& other) {
    if (this == &other) return *this;
    cells_ = other.cells_;
    color_ = other.color_;
    version_ = other.version_;
    changed_ = other.changed_;
    Place(other.column(), other.row());
    return *this;
  }

  // Writes one byte at the cursor. CR goes to column 1, LF to column 1 of the next line, a form
  // feed clears in the current colour and homes, backspace moves left, BEL is ignored; every
  // other byte is shown as its glyph. Writing past column 80 wraps; past line 25 scrolls.
  void Write(std::uint8_t byte) {
    if (IsControl(byte)) {
      WriteControl(byte);
    } else {
      PutGlyph(byte);
    }
  }
  void Write(std::string_view bytes);
  // Writes `byte` as Write does when it is a glyph that fits on the cursor's line (neither a byte
  // from 07h to 0Dh nor a wrap); otherwise does nothing and returns false.
  bool TryWriteGlyph(std::uint8_t byte) {
    if (IsControl(byte) || cursor_ == line_end_) return false;
    *cursor_++ = Cell{byte, color_};
    changed_ = true;
    return true;
  }
  // Moves the cursor, clamped to the screen (1-based).
  void GotoXY(int column, int row) {
    if (static_cast<unsigned>(column - 1) < kColumns && static_cast<unsigned>(row - 1) < kRows)
        [[likely]] {
      Place(column, row);
    } else {
      Place(column < 1 ? 1 : (column > kColumns ? kColumns : column),
            row < 1 ? 1 : (row > kRows ? kRows : row));
    }
    changed_ = true;
  }
  void SetColor(std::uint8_t attribute) { color_ = attribute; }
  // Clears from the cursor to the end of its line in the current colour.
  void ClearEol();
  // Clears the whole screen in the current colour and homes the cursor.
  void Clear();
  // Shows `byte` as a glyph at the cursor and advances, whatever its value.
  void PutGlyph(std::uint8_t byte) {
    if (cursor_ == line_end_) [[unlikely]] {
      WrapLine();
    }
    // The cursor is always on the screen here: GotoXY clamps it and only a glyph moves it to
    // column 81, which the wrap above has just undone.
    *cursor_++ = Cell{byte, color_};
    changed_ = true;
  }
  void ScrollUp();

  std::uint8_t color() const { return color_; }
  int column() const { return static_cast<int>(cursor_ - line_end_) + kColumns + 1; }
  int row() const { return static_cast<int>((line_end_ - cells_[0].data()) / kColumns); }
  const Cell& At(int column, int row) const;
  Cell& At(int column, int row);
  // The 80 characters of a line (1-based).
  std::string RowText(int row) const;
  // `length` characters of a line from a column.
  std::string Text(int column, int row, int length) const;
  // Grows with every change; renderers compare it to skip unchanged frames. A change only marks
  // the screen (a plain store: output operations that come millions of times a second make no
  // chain of increments through memory); reading the version counts the marked changes as one.
  std::uint64_t version() const {
    if (changed_) {
      ++version_;
      changed_ = false;
    }
    return version_;
  }

 private:
  // Every move of the cursor goes through here. The cursor is kept as the cell under it and the
  // end of its line, and nothing else: a glyph is one store and one pointer step, and its check
  // for room on the line one comparison.
  void Place(int column, int row) {
    line_end_ = cells_[static_cast<std::size_t>(row - 1)].data() + kColumns;
    cursor_ = line_end_ - kColumns + (column - 1);
  }
  // The bytes 07h to 0Dh; every byte from 20h up is told apart from them by one comparison.
  static constexpr bool IsControl(std::uint8_t byte) {
    constexpr std::uint32_t kControls = 0x7Fu << '\a';
    return byte < 0x20 && ((kControls >> byte) & 1) != 0;
  }
  // The bytes 07h to 0Dh: the five that act, and tab and vertical tab, which are glyphs.
  void WriteControl(std::uint8_t byte);
  // Column 1 of the next line, scrolling at the bottom (the previous glyph filled the line).
  void WrapLine();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  // The cell at the cursor (the line's end at column 81), and one past the line's last cell.
  // They are kept apart so that a cursor move stores them one by one rather than as one wider
  // store, which the glyph written just after the move, loading each of them, waits on longer.
  Cell* cursor_ = cells_[0].data();
  std::uint8_t color_ = 0x07;
  Cell* line_end_ = cells_[0].data() + kColumns;
  mutable std::uint64_t version_ = 0;
  mutable bool changed_ = false;  // a change since the version was last read
};

}  // namespace kestovar::board
