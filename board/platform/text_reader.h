#pragma once
// Files read in DOS text mode.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "pc/platform.h"

namespace kestovar::board {

// Opens a regular file for reading in text mode: CR LF is one line break (a lone CR stays a
// character) and a Ctrl-Z (1Ah) ends the text. Pieces are what fgets(buffer, 80) gives on the
// translated text. Tell gives the file offset of the next piece, which Seek takes back. The
// reader holds one fixed read buffer whatever the size of the file. nullptr when it cannot open.
inline constexpr std::size_t kTextReadBlock = 256 * 1024;

// Skipping over a long rest of a file (counting it) is shared among helper threads: each counts
// segments of the file on its own, and the skips take the segments' counts in order. The
// results are those of reading on one thread.
struct CountAheadSettings {
  std::uint64_t segment = 4 << 20;  // bytes a helper counts at a time
  std::uint64_t from = 32 << 20;    // only a rest at least this long is counted ahead
  // 0: as many as the processors this process may run on allow (see text_reader_ahead.cpp).
  unsigned helpers = 0;
  // With `helpers` given: whether the skipping thread counts segments too while it waits.
  bool caller_counts = true;
};

// `block_size` (at least 256 bytes) is the size of the read buffer; tests make it small to put
// line ends at buffer boundaries, and the segments small to put them at segment boundaries.
std::unique_ptr<pc::TextReader> OpenTextReader(const std::filesystem::path& path,
                                               std::size_t block_size = kTextReadBlock,
                                               CountAheadSettings ahead = {});

}  // namespace kestovar::board
