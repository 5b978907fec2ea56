#pragma once
// Small helpers over Linux file descriptors.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kestovar::board {

// Opens `path` with `flags` when it is a regular file (after following symbolic links): -1 for a
// directory, a device or a pipe, which a DOS program could never open as a file. Opening never
// blocks on a pipe.
int OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode = 0666);

// Writes all bytes, going on after short writes; false when any byte could not be written.
bool WriteAll(int fd, const void* data, std::size_t size);

// Creates a new file for writing beside `target`, named ".NAME.new-PID-SERIAL" so that no other
// writer uses it; `serial` counts up with each try. The descriptor, or -1; the name in `made`.
int CreateTemporaryBeside(const std::filesystem::path& target, std::uint64_t& serial,
                          std::filesystem::path& made);

// Makes a rename in `directory` durable; best effort.
void SyncDirectory(const std::filesystem::path& directory);

// Reads until `size` bytes are in or the file ends; the number read.
std::size_t ReadFull(int fd, void* data, std::size_t size);

}  // namespace kestovar::board
