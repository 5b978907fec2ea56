// The closing sequence of the sysop screen and its title block.
#include "sysop/closing_sequence.h"

#include <array>
#include <cstdint>

#include "console/colour_print.h"
#include "console/key_input.h"
#include "host/format.h"
#include "module/module.h"

namespace kestovar {

namespace {

constexpr int kTitleColumns = 79;
constexpr int kMakerColumn = 5;
constexpr int kProductColumn = 26;
constexpr int kVersionWordColumn = 63;
constexpr int kVersionColumn = 71;
constexpr int kCreditColumn = 27;
constexpr int kCreditRow = 4;

constexpr std::uint8_t kTitleBackground = 0x70;  // black on light grey
constexpr std::uint8_t kTitleInitial = 0x7F;     // white on light grey
constexpr std::uint8_t kProductInitial = 0x79;   // light blue on light grey
constexpr std::uint8_t kProductLetter = 0x71;    // blue on light grey

constexpr char kLowerHalfBlock = '\xDC';
constexpr char kUpperHalfBlock = '\xDF';

// The credit line's four printings: its colour and the pause after it.
struct Flash {
  std::uint8_t colour;
  std::uint32_t pause;
};
constexpr std::array<Flash, 4> kCreditFlashes = {
    {{0x08, 100}, {0x07, 100}, {0x0F, 100}, {0x07, 250}}};

struct TitleCell {
  char character = ' ';
  std::uint8_t attribute = kTitleBackground;
};
using TitleCells = std::array<TitleCell, kTitleColumns>;

// Writes `text` from 1-based `column`, capitals in `initial` and the other letters in `other`;
// with `spaced` each letter is followed by a blank in `other`.
void Place(TitleCells& cells, int column, std::string_view text, std::uint8_t initial,
           std::uint8_t other, bool spaced) {
  auto at = static_cast<std::size_t>(column - 1);
  for (const char letter : text) {
    if (at >= cells.size()) return;
    const bool capital = letter >= 'A' && letter <= 'Z';
    cells[at++] = {letter, capital ? initial : other};
    if (spaced && at < cells.size()) cells[at++] = {' ', other};
  }
}

// The cells as one coded text: a colour code wherever the attribute changes.
std::string Encode(const TitleCells& cells) {
  std::string text;
  int last = -1;
  for (const TitleCell& cell : cells) {
    if (cell.attribute != last) text += Format("@X%02X", cell.attribute);
    last = cell.attribute;
    text += cell.character;
  }
  return text;
}

// A full-width line of one block character, after `codes`, ended by a line feed.
std::string BlockLine(std::string_view codes, char block) {
  return std::string(codes) + std::string(kTitleColumns, block) + "\n";
}

}  // namespace

std::string TitleLine() {
  TitleCells cells{};
  Place(cells, kMakerColumn, kMakerName, kTitleInitial, kTitleBackground, false);
  Place(cells, kProductColumn, "Kestovar", kProductInitial, kProductLetter, true);
  Place(cells, kVersionWordColumn, "Version", kTitleInitial, kTitleBackground, false);
  for (std::size_t at = kVersionColumn - 1; at < cells.size(); ++at) {
    cells[at] = {' ', kTitleInitial};
  }
  return Encode(cells);
}

void PlayClosingSequence(Host& host) {
  host.HostSetColor(0);
  for (int line = 24; line >= 5; --line) {
    host.HostGotoXY(1, line);
    host.HostClearEol();
  }
  StuffKey(host, '\r');
  ClearDisplay(host);
  host.HostGotoXY(1, 1);
  PrintColored(host, BlockLine("@X07@X0F", kLowerHalfBlock));
  host.HostGotoXY(1, 2);
  PrintColored(host, TitleLine());
  host.HostGotoXY(kVersionColumn, 2);
  host.HostPrint(Format("%s\n", kVersion));
  host.HostGotoXY(1, 3);
  PrintColored(host, BlockLine("@X08", kUpperHalfBlock));
  for (const Flash& flash : kCreditFlashes) {
    host.HostGotoXY(kCreditColumn, kCreditRow);
    PrintColored(host, Format("@X%02X", flash.colour) + std::string(kCreditLine));
    host.HostDelay(flash.pause);
  }
}

}  // namespace kestovar
