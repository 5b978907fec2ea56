/*
 * Carries out what goes beyond storing one glyph on the current line: control bytes, wrapping,
 * scrolling, clearing and reading back. Line feeds and wraps on the bottom row share ScrollUp,
 * which moves the cells but leaves the cursor. Blanks take the current colour.
 */
#include "board/screen/screen_model.h"

#include <algorithm>

namespace kestovar::board {

void ScreenModel::WriteControl(std::uint8_t byte) {
  switch (byte) {
    case '\r':
      Place(1, row());
      break;
    case '\n':
      // A full line wraps only at the next glyph, so a line feed at column 81 of row 5 goes to row
      // 6 and leaves no blank row.
      if (row() == kRows) ScrollUp();
      Place(1, std::min(row() + 1, kRows));
      break;
    case '\f':
      Clear();
      break;
    case '\b':
      if (column() > 1) Place(column() - 1, row());
      break;
    case '\a':
      break;
    default:
      PutGlyph(byte);
      return;
  }
  changed_ = true;
}

// A run of text: each byte as Write(byte) takes it.
void ScreenModel::Write(std::string_view bytes) {
  for (const char byte : bytes) Write(static_cast<std::uint8_t>(byte));
}

void ScreenModel::WrapLine() {
  if (row() == kRows) ScrollUp();
  Place(1, std::min(row() + 1, kRows));
}

void ScreenModel::ClearEol() {
  for (Cell* cell = cursor_; cell < line_end_; ++cell) *cell = Cell{' ', color_};
  changed_ = true;
}

void ScreenModel::Clear() {
  for (auto& line : cells_) line.fill(Cell{' ', color_});
  Place(1, 1);
  changed_ = true;
}

void ScreenModel::ScrollUp() {
  // Front to back suits this overlap: each row is copied up before it is overwritten.
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(Cell{' ', color_});
  changed_ = true;
}

const Cell& ScreenModel::At(int column, int row) const {
  return cells_[static_cast<std::size_t>(std::clamp(row, 1, kRows) - 1)]
               [static_cast<std::size_t>(std::clamp(column, 1, kColumns) - 1)];
}

Cell& ScreenModel::At(int column, int row) {
  return cells_[static_cast<std::size_t>(std::clamp(row, 1, kRows) - 1)]
               [static_cast<std::size_t>(std::clamp(column, 1, kColumns) - 1)];
}

std::string ScreenModel::RowText(int row) const {
  return Text(1, row, kColumns);
}

std::string ScreenModel::Text(int column, int row, int length) const {
  std::string text;
  // Stops at column 80: 10 characters from column 78 give 3.
  for (int c = column; c < column + length && c <= kColumns; ++c) {
    text.push_back(static_cast<char>(At(c, row).character));
  }
  return text;
}

}  // namespace kestovar::board
