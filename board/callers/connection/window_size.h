#pragma once
// A caller's terminal window in characters.

namespace kestovar::board {

struct WindowSize {
  int columns = 80;
  int rows = 25;
};

}  // namespace kestovar::board
