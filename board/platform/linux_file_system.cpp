#include "board/platform/linux_file_system.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "board/platform/binary_file.h"
#include "board/platform/dir_search.h"
#include "board/platform/dos_path.h"
#include "board/platform/dos_wildcard.h"
#include "board/platform/text_reader.h"
#include "board/platform/text_writer.h"

namespace kestovar::board {
namespace {

// How long the directory of a search is taken again, without resolving it, for the next search
// of the same directory: long enough for the passes of one listing, short enough that a later
// search sees names made or renamed since.
constexpr auto kKeepSearchedDirectory = std::chrono::seconds(2);

// The components joined as written, below the root.
std::filesystem::path AsWritten(const std::filesystem::path& root,
                                const std::vector<std::string_view>& parts) {
  std::filesystem::path path = root;
  for (const std::string_view part : parts) path /= part;
  return path;
}

bool EntryExists(const std::filesystem::path& path) {
  struct stat info;
  return !path.empty() && lstat(path.c_str(), &info) == 0;
}

// Resolves a started path: the whole path as written when it exists, else component by component.
std::filesystem::path ResolveStart(const DosPathStart& start) {
  const std::vector<std::string_view> parts = PathComponents(start);
  std::filesystem::path written = AsWritten(start.root, parts);
  if (EntryExists(written)) return written;
  return LookUpComponents(start.root, parts);
}

std::size_t LastSeparator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsDosSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// The Linux directory of a search, and whether it is a root: on DOS a root directory has no "."
// and "..", and neither has the Linux root nor a drive's root here.
std::pair<std::filesystem::path, bool> ResolveSearchedDirectory(const DosPathStart& directory) {
  std::filesystem::path where = ResolveStart(directory);
  const bool root = IsSameDirectory(where, "/") ||
                    (directory.drive_root && IsSameDirectory(where, directory.root));
  return {std::move(where), root};
}

}  // namespace

LinuxFileSystem::LinuxFileSystem(DriveTable drives) : drives_(std::move(drives)) {}

std::optional<std::filesystem::path> LinuxFileSystem::Resolve(std::string_view dos_path) const {
  const auto start = StartOfDosPath(drives_, dos_path);
  if (!start) return std::nullopt;
  return ResolveStart(*start);
}

std::optional<std::filesystem::path> LinuxFileSystem::Reach(std::string_view dos_path,
                                                            bool change) const {
  auto resolved = Resolve(dos_path);
  if (!resolved || resolved->empty() || !Allows(*resolved, change)) return std::nullopt;
  return resolved;
}

bool LinuxFileSystem::FileExists(std::string_view path) {
  const auto resolved = Reach(path, false);
  struct stat info;
  return resolved && !resolved->empty() && stat(resolved->c_str(), &info) == 0;
}

// Splits the pattern into its directory and its last component; a name without wildcards is
// looked up directly, anything else streams the directory.
std::unique_ptr<pc::DirSearch> LinuxFileSystem::FindFirst(std::string_view pattern,
                                                          std::uint8_t attributes,
                                                          pc::EntryFields fields,
                                                          pc::DirEntry& first) {
  const auto start = StartOfDosPath(drives_, pattern);
  if (!start) return nullptr;
  const std::size_t cut = LastSeparator(start->rest);
  const std::string_view name =
      cut == std::string_view::npos ? start->rest : start->rest.substr(cut + 1);
  if (name.empty()) return nullptr;
  if (!HasDosWildcard(name)) {
    const std::filesystem::path path = ResolveStart(*start);
    if (!Allows(path, false)) return nullptr;
    auto search = StartSingleSearch(path, attributes, first);
    // "." and ".." stand for a directory and its parent, and are found under those names.
    if (search && (name == "." || name == "..")) first.name = std::string(name);
    return search;
  }
  DosPathStart directory = *start;
  directory.rest = cut == std::string_view::npos ? std::string_view{} : start->rest.substr(0, cut);
  const std::string_view dos_directory = pattern.substr(0, pattern.size() - name.size());
  const auto now = std::chrono::steady_clock::now();
  const bool kept = searched_ && searched_->dos_directory == dos_directory &&
                    now - searched_->used < kKeepSearchedDirectory;
  if (kept) {
    searched_->used = now;
    auto search = StartDirSearch(searched_->where, std::string(name), attributes, fields,
                                 !searched_->root, first, names_, stats_);
    if (search) return search;
  }
  // Resolved anew; when a kept directory gave nothing, only a different one is searched again.
  auto [where, root] = ResolveSearchedDirectory(directory);
  if (!Allows(where, false)) return nullptr;
  const bool searched_already = kept && where == searched_->where && root == searched_->root;
  if (searched_already) return nullptr;
  searched_ = SearchedDirectory{std::string(dos_directory), where, root, now};
  return StartDirSearch(where, std::string(name), attributes, fields, !root, first, names_, stats_);
}

std::unique_ptr<pc::TextReader> LinuxFileSystem::OpenTextRead(std::string_view path) {
  const auto resolved = Reach(path, false);
  if (!resolved) return nullptr;
  return OpenTextReader(*resolved);
}

std::unique_ptr<pc::TextWriter> LinuxFileSystem::OpenTextWrite(std::string_view path) {
  const auto resolved = Reach(path, true);
  if (!resolved) return nullptr;
  return OpenTextWriter(*resolved);
}

std::unique_ptr<pc::BinaryFile> LinuxFileSystem::OpenBinary(std::string_view path,
                                                            pc::BinaryMode mode) {
  const auto resolved = Reach(path, mode != pc::BinaryMode::kRead);
  if (!resolved) return nullptr;
  return OpenBinaryFile(*resolved, mode);
}

bool LinuxFileSystem::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  const auto resolved = Reach(path, true);
  if (!resolved) return false;
  return ReplaceWholeFile(*resolved, bytes, replace_serial_);
}

}  // namespace kestovar::board
