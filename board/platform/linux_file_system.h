#pragma once
// DOS paths, directory search, stamps and text-mode files over the Linux file system.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "board/platform/directory_names.h"
#include "board/platform/parallel_stat.h"
#include "pc/platform.h"

namespace kestovar::board {

// Where each drive letter lies on Linux. The default maps C: to /.
struct DriveTable {
  std::map<char, std::filesystem::path> roots;  // upper-case letter -> directory
  static DriveTable Default() { return DriveTable{{{'C', "/"}}}; }
};

// Whether the file system may reach `path` (resolved, with its links as they are) to read it, or
// to change it when `change`.
using ReachGuard = std::function<bool(const std::filesystem::path& path, bool change)>;

class LinuxFileSystem : public pc::FileSystem {
 public:
  explicit LinuxFileSystem(DriveTable drives = DriveTable::Default());

  // From now on, whatever the guard refuses is as if it did not exist (a caller's node: the
  // module's own tools reach no more than the caller may). None, the default: everything.
  void Guard(ReachGuard guard) { guard_ = std::move(guard); }

  // The Linux path of a DOS path: "\" and "/" both separate, each component is looked up exactly
  // and then case-insensitively, "X:" maps through the drive table. A last component that does
  // not exist is kept as written (so a new file can be made). nullopt for an unmapped drive.
  std::optional<std::filesystem::path> Resolve(std::string_view dos_path) const;

  // True when the path names anything that stat finds (a file or a directory).
  bool FileExists(std::string_view path) override;
  // The pattern's last component is the DOS wildcard (see dos_wildcard.h); a name without
  // wildcards is looked up directly. "." and ".." come first in any directory but a root (the
  // Linux root, or the directory a drive letter maps to), which has none, as on DOS. A search of
  // the directory searched just before takes that one's resolution again,
  // and a directory read whole lately is not read again while its names are current
  // (directory_names.h).
  using pc::FileSystem::FindFirst;
  std::unique_ptr<pc::DirSearch> FindFirst(std::string_view pattern, std::uint8_t attributes,
                                           pc::EntryFields fields, pc::DirEntry& first) override;
  std::unique_ptr<pc::TextReader> OpenTextRead(std::string_view path) override;
  std::unique_ptr<pc::TextWriter> OpenTextWrite(std::string_view path) override;
  std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path, pc::BinaryMode mode) override;
  bool ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) override;

 private:
  // A directory resolved for a search, and whether it is a root.
  struct SearchedDirectory {
    std::string dos_directory;  // the pattern before its last component, as given
    std::filesystem::path where;
    bool root = false;
    std::chrono::steady_clock::time_point used;
  };

  // The path resolved from `dos_path`, when the guard lets it be reached.
  std::optional<std::filesystem::path> Reach(std::string_view dos_path, bool change) const;
  bool Allows(const std::filesystem::path& path, bool change) const {
    return !guard_ || guard_(path, change);
  }

  DriveTable drives_;
  ReachGuard guard_;
  // The directory of the last search, kept a moment for the searches of it that follow (a
  // listing searches one directory three times in a row).
  std::optional<SearchedDirectory> searched_;
  // The names of the directories searched last, taken while they are current.
  std::shared_ptr<DirectoryNamesKeeper> names_ = std::make_shared<DirectoryNamesKeeper>();
  // The stats of the searches, on threads started by the first search that has many.
  std::shared_ptr<ParallelStat> stats_ = std::make_shared<ParallelStat>();
  std::uint64_t replace_serial_ = 0;  // makes the names of ReplaceFile's new files unique
};

}  // namespace kestovar::board
