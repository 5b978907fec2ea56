#pragma once
// Byte scans for the text reader.
#include <cstddef>
#include <cstdint>

namespace kestovar::board {

inline constexpr char kCtrlZ = 0x1A;

// The index of the first LF, CR or Ctrl-Z among the `size` bytes, or `size` when there is none.
std::size_t FindLineSpecial(const char* bytes, std::size_t size);

// The bits of the LF bytes and of the Ctrl-Z bytes among 64 bytes (bit i for byte i).
struct ChunkMasks {
  std::uint64_t line_feeds = 0;
  std::uint64_t ctrl_z = 0;
};
ChunkMasks ScanChunk(const char* bytes64);

}  // namespace kestovar::board
