/*
 * Finds the directory a program works on, makes it from the shipped copy where that is allowed,
 * and readies it for one node. ResolveSystemDirectory settles the place and calls
 * MakeSystemDirectory when nothing is there yet; PrepareNodeFolders works below such a directory
 * and rewrites the drive table of the settings it is given. These report failure through an empty
 * or false result and a message in `error`. The remaining functions answer small questions about
 * names and paths and keep no state between calls.
 */
#include "board/system/system_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "board/charset/quoted.h"
#include "board/charset/text.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

// Makes `folder` (and what is missing above it) open to this user alone, whatever the umask.
bool MakeFolder(const fs::path& folder, std::string& error) {
  std::error_code failure;
  // create_directories returns true only when it made the folder, so one that was there before
  // keeps its mode, and CheckNodeFolder can still object to it.
  const bool made = fs::create_directories(folder, failure);
  if (made) chmod(folder.c_str(), kPrivateFolder);
  if (!failure && fs::is_directory(folder, failure)) return true;
  error = "cannot make the node's folder " + QuotedForTerminal(folder.string()) +
          (failure ? ": " + failure.message() : ": it is not a directory");
  return false;
}

// A node's folder holds its work files, the spy's point and the on-line record: one that is a
// link, belongs to another user or lets others in could be used to reach or change the call.
bool CheckNodeFolder(const fs::path& folder, std::string& error) {
  struct stat info {};
  const std::string shown = QuotedForTerminal(folder.string());
  // lstat looks at the entry itself; stat would follow a link and describe its target instead.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "the node's folder " + shown + " is not a directory (a link is not taken)";
    return false;
  }
  if (info.st_uid != geteuid()) {
    error = "the node's folder " + shown + " belongs to user " + std::to_string(info.st_uid) +
            ", not to this one (" + std::to_string(geteuid()) + "); give it to this user";
    return false;
  }
  // The mask covers the group's and the others' bits: 0750 leaves 050 and is refused, 0700 leaves
  // 0 and passes.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    error = "the node's folder " + shown + " is open to others (mode " + mode +
            "); make it the owner's alone with: chmod 700 " + shown;
    return false;
  }
  return true;
}

// The copy of the shipped files is this user's alone: folders 0700, files 0600 (0700 for the
// programs, such as those of the pex folder).
void MakePrivate(const fs::path& top) {
  std::error_code failure;
  chmod(top.c_str(), kPrivateFolder);
  for (const auto& entry : fs::recursive_directory_iterator(top, failure)) {
    struct stat info {};
    // Links are skipped because chmod would follow them and change the target's mode.
    if (lstat(entry.path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    // The owner's execute bit decides for a file: 0755 becomes 0700, 0644 becomes 0600. Folders
    // need the bit to be entered.
    const bool runs = S_ISDIR(info.st_mode) || (info.st_mode & S_IXUSR) != 0;
    chmod(entry.path().c_str(), runs ? kPrivateFolder : kPrivateFile);
  }
}

}  // namespace

std::optional<std::string> NamedSystemDirectory(const std::optional<std::string>& given) {
  if (given) return given;
  const char* named = std::getenv(kSystemDirectoryVariable);
  // A variable that is set but empty counts as not set.
  if (named != nullptr && *named != '\0') return std::string(named);
  return std::nullopt;
}

fs::path ShippedSystemDirectory() {
  std::error_code failure;
  // This link names the running program's file. For /usr/bin/kestovar the first place tried is
  // /usr/share/kestovar/sysdir, the second /usr/bin/sysdir. The second is returned unchecked;
  // MakeSystemDirectory reports it when it is missing.
  const fs::path program = fs::read_symlink("/proc/self/exe", failure);
  const fs::path folder = program.parent_path();
  fs::path installed = folder.parent_path() / "share" / "kestovar" / "sysdir";
  if (fs::is_directory(installed, failure)) return installed;
  return folder / "sysdir";
}

std::optional<fs::path> DefaultSystemDirectory() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative value is passed over, as it would move with the current directory.
  if (data_home != nullptr && *data_home == '/') return fs::path(data_home) / "kestovar";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "kestovar";
  }
  return std::nullopt;
}

std::optional<fs::path> ResolveSystemDirectory(const std::optional<std::string>& named,
                                               bool may_make, const fs::path& shipped,
                                               std::string& made, std::string& error) {
  const auto given = NamedSystemDirectory(named);
  std::error_code failure;
  fs::path directory;
  if (given) {
    directory = fs::absolute(*given, failure).lexically_normal();
    // "DIR/" names DIR itself.
    if (directory.filename().empty()) directory = directory.parent_path();
  } else {
    const auto fallback = DefaultSystemDirectory();
    if (!fallback) {
      error = "no system directory: set HOME or XDG_DATA_HOME, or give --sysdir DIR";
      return std::nullopt;
    }
    directory = *fallback;
    // The default place is made without being asked for; a named one needs `may_make`, so a
    // mistyped name does not quietly become a new directory.
    may_make = true;
  }
  const auto shown = QuotedForTerminal(directory.string());
  if (fs::is_directory(directory, failure)) return directory;
  if (fs::exists(directory, failure)) {
    error = shown + " is not a directory";
    return std::nullopt;
  }
  if (!may_make) {
    error = "the system directory " + shown +
            " does not exist; make it from the shipped one with: kestovar --sysdir " + shown +
            " --init";
    return std::nullopt;
  }
  if (!MakeSystemDirectory(shipped, directory, error)) return std::nullopt;
  made = "made the system directory " + shown + " from the shipped one";
  return directory;
}

bool MakeSystemDirectory(const fs::path& shipped, const fs::path& target, std::string& error) {
  std::error_code failure;
  if (!fs::is_directory(shipped, failure)) {
    error = "the shipped system directory " + QuotedForTerminal(shipped.string()) + " is missing";
    return false;
  }
  // Copied beside the target and renamed into place, so that a failed copy leaves nothing half
  // made where the next run would take it for a system directory.
  const fs::path partial = target.string() + ".partial";
  // Clears what an interrupted run left. `target` must not end in a slash: "/srv/board" gives
  // "/srv/board.partial" beside it, while "/srv/board/" would put the copy inside the target.
  fs::remove_all(partial, failure);
  fs::create_directories(partial.parent_path(), failure);
  fs::copy(shipped, partial, fs::copy_options::recursive, failure);
  // Modes are tightened before the rename, so the directory never appears under its final name
  // with the shipped files' looser ones.
  if (!failure) MakePrivate(partial);
  if (!failure) fs::rename(partial, target, failure);
  if (failure) {
    // The message is built before the cleanup, because remove_all overwrites `failure` with its
    // own outcome.
    error = "cannot make " + QuotedForTerminal(target.string()) + ": " + failure.message();
    fs::remove_all(partial, failure);
    return false;
  }
  return true;
}

bool PrepareNodeFolders(const fs::path& system_directory, std::int16_t node,
                        BoardSettings& settings, std::string& error) {
  const fs::path folder = system_directory / kNodeFoldersDirectory / std::to_string(node);
  if (!MakeFolder(folder, error) || !CheckNodeFolder(folder, error)) return false;
  // The loop needs this copy: DrivesOfNode replaces the marks, so only the old table still shows
  // which drives name the node. For node 3, a root ending in nodes/%N becomes nodes/3 and is made.
  // A second call on the same settings would find no marks left.
  const DriveTable template_drives = settings.drives;
  settings.drives = DrivesOfNode(template_drives, node);
  for (const auto& [letter, root] : template_drives.roots) {
    if (root.string().find(kNodeNumberMark) == std::string::npos) continue;
    if (!MakeFolder(settings.drives.roots.at(letter), error)) return false;
  }
  return true;
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

std::optional<std::filesystem::path> FindInDirectory(const std::filesystem::path& directory,
                                                     std::string_view name) {
  if (!IsPlainName(name)) return std::nullopt;
  std::error_code error;
  // The exact name goes first because README and readme can both exist on Linux. Without an exact
  // match, the first entry the listing yields wins, in no fixed order.
  if (std::filesystem::exists(directory / name, error)) return directory / name;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (EqualsNoCase(entry.path().filename().string(), name)) return entry.path();
  }
  return std::nullopt;
}

bool LiesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compared by path parts, not by text: /a/bc against /a/b gives "../bc" and is outside, /a/b/c
  // gives "c", and the folder itself gives ".". An absolute path against a relative one gives an
  // empty result, which counts as outside.
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace kestovar::board
