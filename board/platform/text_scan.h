#pragma once
// Byte scans for the text reader.
#include <cstddef>
#include <cstdint>

#include "board/platform/piece_count.h"

namespace kestovar::board {

// The index of the first LF, CR or Ctrl-Z among the `size` bytes, or `size` when there is none.
std::size_t FindLineSpecial(const char* bytes, std::size_t size);

}  // namespace kestovar::board
