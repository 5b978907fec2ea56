/*
 * Turns a DOS path into a Linux one in three steps: StartOfDosPath picks the starting directory,
 * PathComponents reduces the rest to a list of names, and LookUpComponents matches each name
 * against the disk. The first two work on text alone; only the last touches the file system. The
 * components are views into the caller's path text, which must outlive them.
 */
#include "board/platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "board/platform/dos_name.h"
#include "board/platform/short_names.h"

namespace kestovar::board {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// True when the directory entry itself exists (a broken symbolic link counts).
bool EntryExists(const std::filesystem::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that `name` names case-insensitively; of several, the one whose
// Linux name sorts first, so that the choice does not depend on the order of the directory.
std::optional<std::string> FindIgnoringCase(const std::filesystem::path& directory,
                                            std::string_view name) {
  // opendir fails on an empty path, which here stands for the current directory.
  const std::filesystem::path where = directory.empty() ? "." : directory;
  std::unique_ptr<DIR, DirCloser> dir(opendir(where.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!SameNameIgnoringCase(name, candidate)) continue;
    // Comparison is by byte, so of "readme" and "README" the latter wins.
    if (!best || candidate < *best) best = std::string(candidate);
  }
  return best;
}

// The Linux name that `component` stands for in `directory`, if there is one.
std::optional<std::string> FindComponent(const std::filesystem::path& directory,
                                         std::string_view component) {
  // The two lstat checks come first because they are cheap and let an exact name win over one that
  // differs in case; the steps after them search the directory.
  if (EntryExists(directory / component)) return std::string(component);
  const std::string spelled = LinuxSpelling(component);
  if (spelled != component && EntryExists(directory / spelled)) return spelled;
  if (auto found = FindIgnoringCase(directory, component)) return found;
  return FindAlias(directory, component);
}

}  // namespace

std::optional<DosPathStart> StartOfDosPath(const DriveTable& drives, std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    char letter = dos_path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // Anything but a letter before the colon is no drive, so "1:x" goes on as a relative name.
    if (letter >= 'A' && letter <= 'Z') {
      const auto root = drives.roots.find(letter);
      if (root == drives.roots.end()) return std::nullopt;
      // "C:\X" and "C:X" start alike at the drive's root: the separator left in the rest only
      // yields an empty component, which is dropped.
      return DosPathStart{root->second, dos_path.substr(2), true};
    }
  }
  if (!dos_path.empty() && IsDosSeparator(dos_path.front())) {
    return DosPathStart{"/", dos_path.substr(1), false};
  }
  return DosPathStart{"", dos_path, false};
}

std::vector<std::string_view> PathComponents(const DosPathStart& start) {
  const bool at_a_root = start.drive_root || start.root == "/";
  const std::string_view rest = start.rest;
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  // Running to i == rest.size() treats the end as a separator, so the last component is taken as
  // well.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsDosSeparator(rest[i])) continue;
    const std::string_view part = rest.substr(begin, i - begin);
    begin = i + 1;
    if (part.empty() || part == ".") continue;
    // For "a\..\..\b", the first ".." removes "a"; the second is dropped at a root, giving "b",
    // but kept in a relative path, giving "..", "b".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !at_a_root) {
      parts.push_back(part);
    }
  }
  return parts;
}

std::filesystem::path LookUpComponents(std::filesystem::path root,
                                       const std::vector<std::string_view>& parts) {
  std::filesystem::path path = std::move(root);
  bool found_so_far = true;
  for (const std::string_view part : parts) {
    if (found_so_far && part != "..") {
      if (auto name = FindComponent(path, part)) {
        path /= *name;
        continue;
      }
      // Once a component is missing nothing below it can exist, so the later ones are no longer
      // looked up.
      found_so_far = false;
    }
    path /= found_so_far ? std::string(part) : LinuxSpelling(part);
  }
  return path;
}

}  // namespace kestovar::board
