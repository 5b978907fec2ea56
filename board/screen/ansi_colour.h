#pragma once
// PC colour numbers and ANSI colour numbers. Both have eight base colours, in different orders:
// the PC counts blue, green, red as bits 0, 1, 2, ANSI counts red, green, blue. Swapping the red
// and blue bits turns one order into the other, both ways.
#include <cstdint>

namespace kestovar::board {

// The ANSI colour (0-7) of a PC base colour (0-7), and the PC colour of an ANSI colour.
constexpr int SwapPcAnsiColour(int colour) {
  return (colour & 0b010) | ((colour & 0b001) << 2) | ((colour & 0b100) >> 2);
}

constexpr int PcToAnsiColour(int pc_colour) {
  return SwapPcAnsiColour(pc_colour & 7);
}
constexpr int AnsiToPcColour(int ansi_colour) {
  return SwapPcAnsiColour(ansi_colour & 7);
}

static_assert(PcToAnsiColour(1) == 4 && PcToAnsiColour(4) == 1);  // blue, red
static_assert(PcToAnsiColour(3) == 6 && PcToAnsiColour(6) == 3);  // cyan, brown/yellow
static_assert(PcToAnsiColour(2) == 2 && PcToAnsiColour(5) == 5 && PcToAnsiColour(7) == 7);

}  // namespace kestovar::board
