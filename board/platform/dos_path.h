#pragma once
// DOS paths resolved on the Linux file system.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "board/platform/linux_file_system.h"

namespace kestovar::board {

// A DOS path taken apart: the Linux directory it starts from ("" for the current directory) and
// the rest, still in DOS form.
struct DosPathStart {
  std::filesystem::path root;
  std::string_view rest;
  bool drive_root = false;  // the path began with a drive letter
};

// Where a DOS path starts: "X:" through the drive table (nullopt when the drive is not mapped),
// a leading separator at the Linux root, anything else in the current directory.
std::optional<DosPathStart> StartOfDosPath(const DriveTable& drives, std::string_view dos_path);

// The components of the rest of a started path, with "." left out and ".." taking away the
// component before it. A ".." with nothing before it stays at the root when the path began at a
// drive letter or at the Linux root, as on DOS; in a relative path it climbs above the current
// directory and is kept.
std::vector<std::string_view> PathComponents(const DosPathStart& start);

// Looks the components up one by one below `root`: each exactly as written, then in its Linux
// spelling, then case-insensitively. From the first component that is not found on, the rest is
// kept as written (in its Linux spelling), so that a new file can be made.
std::filesystem::path LookUpComponents(std::filesystem::path root,
                                       const std::vector<std::string_view>& parts);

// True for the two DOS path separators, "\" and "/".
constexpr bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace kestovar::board
