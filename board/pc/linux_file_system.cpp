/*
 * Maps DOS paths onto the Linux file system and hands the resulting paths to the routines that
 * search, read, write and replace files. Each operation first finds the drive's start of the path
 * in drives_, then prefers the spelling as written and falls back to a lookup by component. A path
 * that has no start ends the operation with null or false before any file is touched.
 */
#include "board/pc/linux_file_system.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "board/pc/binary_file.h"
#include "board/pc/dir_search.h"
#include "board/pc/dos_path.h"
#include "board/pc/dos_wildcard.h"
#include "board/pc/text_reader.h"
#include "board/pc/text_writer.h"

namespace kestovar::board {
namespace {

// The components joined as written, below the root.
std::filesystem::path AsWritten(const std::filesystem::path& root,
                                const std::vector<std::string_view>& parts) {
  std::filesystem::path path = root;
  for (const std::string_view part : parts) path /= part;
  return path;
}

// Uses lstat, so a symbolic link counts as an entry even when its target is gone; an empty path is
// no entry.
bool EntryExists(const std::filesystem::path& path) {
  struct stat info;
  return !path.empty() && lstat(path.c_str(), &info) == 0;
}

// Resolves a started path: the whole path as written when it exists, else component by component.
std::filesystem::path ResolveStart(const DosPathStart& start) {
  const std::vector<std::string_view> parts = PathComponents(start);
  std::filesystem::path written = AsWritten(start.root, parts);
  // An exact spelling wins over any other match and costs one lstat; the lookup by component runs
  // only when that fails.
  if (EntryExists(written)) return written;
  return LookUpComponents(start.root, parts);
}

// Counts i down from the size and looks at i - 1, so the unsigned index never passes below zero:
// in A\B the backslash is seen at i = 2 and 1 is returned. An empty path gives npos.
std::size_t LastSeparator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsDosSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

LinuxFileSystem::LinuxFileSystem(DriveTable drives) : drives_(std::move(drives)) {}

// Gives nullopt only when the path has no start; the path inside may still be empty, which is why
// the callers test for both.
std::optional<std::filesystem::path> LinuxFileSystem::Resolve(std::string_view dos_path) const {
  const auto start = StartOfDosPath(drives_, dos_path);
  if (!start) return std::nullopt;
  return ResolveStart(*start);
}

bool LinuxFileSystem::FileExists(std::string_view path) {
  const auto resolved = Resolve(path);
  struct stat info;
  // Follows links, unlike EntryExists: a broken link does not exist here, while a directory does.
  return resolved && !resolved->empty() && stat(resolved->c_str(), &info) == 0;
}

// Splits the pattern into its directory and its last component; a name without wildcards is
// looked up directly, anything else streams the directory.
std::unique_ptr<pc::DirSearch> LinuxFileSystem::FindFirst(std::string_view pattern,
                                                          std::uint8_t attributes,
                                                          pc::DirEntry& first) {
  const auto start = StartOfDosPath(drives_, pattern);
  if (!start) return nullptr;
  const std::size_t cut = LastSeparator(start->rest);
  const std::string_view name =
      cut == std::string_view::npos ? start->rest : start->rest.substr(cut + 1);
  // A pattern that ends in a separator, such as SUB\, has no last component and finds nothing.
  if (name.empty()) return nullptr;
  if (!HasDosWildcard(name)) {
    const std::filesystem::path path = ResolveStart(*start);
    return StartSingleSearch(path, attributes, first);
  }
  DosPathStart directory = *start;
  // SUB\*.TXT is cut at 3, leaving SUB as the directory and *.TXT as the name. Without a separator
  // the rest is empty and the search runs where the path starts.
  directory.rest = cut == std::string_view::npos ? std::string_view{} : start->rest.substr(0, cut);
  const std::filesystem::path where = ResolveStart(directory);
  // On DOS a root directory has no "." and "..": neither has the Linux root nor a drive's root.
  const bool root = IsSameDirectory(where, "/") ||
                    (directory.drive_root && IsSameDirectory(where, directory.root));
  // The name is only a view, so the search, which lives on after this call, gets a string of its
  // own.
  return StartDirSearch(where, std::string(name), attributes, !root, first);
}

std::unique_ptr<pc::TextReader> LinuxFileSystem::OpenTextRead(std::string_view path) {
  const auto resolved = Resolve(path);
  if (!resolved || resolved->empty()) return nullptr;
  return OpenTextReader(*resolved);
}

std::unique_ptr<pc::TextWriter> LinuxFileSystem::OpenTextWrite(std::string_view path) {
  const auto resolved = Resolve(path);
  if (!resolved || resolved->empty()) return nullptr;
  return OpenTextWriter(*resolved);
}

std::unique_ptr<pc::BinaryFile> LinuxFileSystem::OpenBinary(std::string_view path,
                                                            pc::BinaryMode mode) {
  const auto resolved = Resolve(path);
  if (!resolved || resolved->empty()) return nullptr;
  return OpenBinaryFile(*resolved, mode);
}

bool LinuxFileSystem::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  const auto resolved = Resolve(path);
  if (!resolved || resolved->empty()) return false;
  return ReplaceWholeFile(*resolved, bytes, replace_serial_);
}

}  // namespace kestovar::board
