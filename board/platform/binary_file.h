#pragma once
// Binary files and whole-file replacement.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "pc/platform.h"

namespace kestovar::board {

// Opens a regular file in one of the C library's binary modes: kRead "rb", kUpdate "r+b",
// kCreate "w+b" (created, or emptied), kCreateExclusive (created only when it does not exist).
// Reads and writes go straight to the file, one system call each. nullptr when it cannot open.
std::unique_ptr<pc::BinaryFile> OpenBinaryFile(const std::filesystem::path& path,
                                               pc::BinaryMode mode);

// Writes `bytes` to a new file in the directory of `target`, makes it durable and renames it over
// `target`, keeping the old file's permissions. On any failure the new file is removed, `target`
// is left as it was and the result is false. `serial` makes the new file's name unique.
bool ReplaceWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                      std::uint64_t& serial);

}  // namespace kestovar::board
