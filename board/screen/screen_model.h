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

  // Writes one byte at the cursor. CR goes to column 1, LF to column 1 of the next line, a form
  // feed clears in the current colour and homes, backspace moves left, BEL is ignored; every
  // other byte is shown as its glyph. Writing past column 80 wraps; past line 25 scrolls.
  void Write(std::uint8_t byte);
  void Write(std::string_view bytes);
  // Moves the cursor, clamped to the screen (1-based).
  void GotoXY(int column, int row);
  void SetColor(std::uint8_t attribute) { color_ = attribute; }
  // Clears from the cursor to the end of its line in the current colour.
  void ClearEol();
  // Clears the whole screen in the current colour and homes the cursor.
  void Clear();
  // Shows `byte` as a glyph at the cursor and advances, whatever its value.
  void PutGlyph(std::uint8_t byte);
  void ScrollUp();

  std::uint8_t color() const { return color_; }
  int column() const { return column_; }
  int row() const { return row_; }
  const Cell& At(int column, int row) const;
  Cell& At(int column, int row);
  // The 80 characters of a line (1-based).
  std::string RowText(int row) const;
  // `length` characters of a line from a column.
  std::string Text(int column, int row, int length) const;
  // Grows with every change; renderers compare it to skip unchanged frames.
  std::uint64_t version() const { return version_; }

 private:
  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int column_ = 1;
  int row_ = 1;
  std::uint8_t color_ = 0x07;
  std::uint64_t version_ = 0;
};

}  // namespace kestovar::board
