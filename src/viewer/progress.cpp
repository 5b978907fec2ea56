// The percentage bar and the spin wheel, drawn through the host's screen calls.
#include "viewer/progress.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestovar {

namespace {

// The wheel's frames, chosen by the counter modulo 4.
constexpr std::array<char, 4> kWheelFrames = {'-', '\\', '|', '/'};

// One cell of the bar: its colour, set again before every cell, then its character.
void DrawCell(Host& host, char character, std::uint8_t colour) {
  host.HostSetColor(colour);
  host.HostPutChar(static_cast<unsigned char>(character));
}

// How many of `length` cells are filled for value out of maximum. The product is taken in 64
// bits so that no value of the 32-bit arguments can overflow it; the result is clamped to the
// bar, so a negative maximum gives an empty bar rather than more cells than the bar has.
std::int32_t FilledCells(std::int32_t value, std::int32_t maximum, std::int16_t length) {
  if (maximum == 0 || value <= 0) return 0;
  const std::int64_t filled = std::int64_t{value} * length / maximum;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(filled, 0, length));
}

}  // namespace

// Draws `length` cells at the cursor: the filled share in foreChar, the rest in backChar.
void ShowPercent(Host& host, std::int32_t value, std::int32_t maximum, std::int16_t length,
                 char foreChar, std::uint8_t foreColor, char backChar, std::uint8_t backColor) {
  if (length <= 0) return;
  const std::int32_t filled = FilledCells(value, maximum, length);
  for (std::int32_t cell = 0; cell < filled; ++cell) DrawCell(host, foreChar, foreColor);
  for (std::int32_t cell = filled; cell < length; ++cell) DrawCell(host, backChar, backColor);
}

// Draws the wheel's frame for `counter` at (x, y); the cursor is left just right of it.
void SpinWheel(Host& host, std::int32_t counter, int x, int y, std::uint8_t colour) {
  host.HostGotoXY(x, y);
  host.HostSetColor(colour);
  const auto frame = static_cast<std::size_t>(((counter % 4) + 4) % 4);
  host.HostPrint(std::string_view(&kWheelFrames[frame], 1));
}

}  // namespace kestovar
