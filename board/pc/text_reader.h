#pragma once
// Files read in DOS text mode.
#include <cstddef>
#include <filesystem>
#include <memory>

#include "pc/platform.h"

namespace kestovar::board {

// Opens a regular file for reading in text mode: CR LF is one line break (a lone CR stays a
// character) and a Ctrl-Z (1Ah) ends the text. Pieces are what fgets(buffer, 80) gives on the
// translated text. Tell gives the file offset of the next piece, which Seek takes back. The
// reader holds one fixed read buffer whatever the size of the file. nullptr when it cannot open.
inline constexpr std::size_t kTextReadBlock = 256 * 1024;
// `block_size` (at least 256 bytes) is the size of the read buffer; tests make it small to put
// line ends at buffer boundaries.
std::unique_ptr<pc::TextReader> OpenTextReader(const std::filesystem::path& path,
                                               std::size_t block_size = kTextReadBlock);

}  // namespace kestovar::board
