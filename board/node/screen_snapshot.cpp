#include "board/node/screen_snapshot.h"

#include <cstdio>
#include <fstream>

#include "board/screen/ansi_colour.h"

namespace kestovar::board {
namespace {

constexpr int kMaxSnapshots = 9999;

// The SGR sequence that sets a PC attribute from scratch; a bright background is blink (5), as
// ANSI art has it.
std::string Pen(std::uint8_t attribute) {
  std::string sgr = "\x1b[0";
  if ((attribute & 0x08) != 0) sgr += ";1";
  if ((attribute & 0x80) != 0) sgr += ";5";
  sgr += ";3" + std::to_string(PcToAnsiColour(attribute & 7));
  sgr += ";4" + std::to_string(PcToAnsiColour((attribute >> 4) & 7));
  return sgr + "m";
}

}  // namespace

// NUL, BEL, BS, LF, FF, CR, Ctrl-Z and ESC would move, clear or end rather than show a glyph.
bool IsActedOn(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1A:
    case 0x1B:
      return true;
    default:
      return false;
  }
}

std::string ScreenToAnsi(const ScreenModel& screen) {
  std::string out = "\x1b[0m\x1b[2J";
  int pen = -1;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      if (cell.attribute != pen) {
        out += Pen(cell.attribute);
        pen = cell.attribute;
      }
      out.push_back(static_cast<char>(IsActedOn(cell.character) ? ' ' : cell.character));
    }
  }
  const int column = std::min(screen.column(), ScreenModel::kColumns);
  out += "\x1b[0m\x1b[" + std::to_string(screen.row()) + ";" + std::to_string(column) + "H";
  return out;
}

std::optional<std::filesystem::path> WriteSnapshot(const ScreenModel& screen,
                                                   const std::filesystem::path& directory) {
  std::error_code error;
  for (int n = 1; n <= kMaxSnapshots; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "SNAP%04d.ANS", n);
    const auto file = directory / name;
    if (std::filesystem::exists(file, error)) continue;
    std::ofstream out(file, std::ios::binary);
    out << ScreenToAnsi(screen);
    out.close();
    if (!out) return std::nullopt;
    return file;
  }
  return std::nullopt;
}

}  // namespace kestovar::board
