/*
 * Chooses a default system directory from the environment, creates one by copying a shipped tree,
 * and makes the folders a numbered node needs in it. The two functions that write to disk return
 * false with a message in `error`, which stays untouched on success.
 */
#include "board/node/system_directory.h"

#include <cstdlib>

#include "board/charset/quoted.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

bool MakeFolder(const fs::path& folder, std::string& error) {
  std::error_code failure;
  fs::create_directories(folder, failure);
  if (!failure && fs::is_directory(folder, failure)) return true;
  error = "cannot make the node's folder " + QuotedForTerminal(folder.string()) +
          (failure ? ": " + failure.message() : ": it is not a directory");
  return false;
}

}  // namespace

std::optional<fs::path> DefaultSystemDirectory() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; a relative or empty one falls through to HOME.
  if (data_home != nullptr && *data_home == '/') return fs::path(data_home) / "kestovar";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "kestovar";
  }
  return std::nullopt;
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
  // Clears what an interrupted run left, since the recursive copy would otherwise meet old files.
  fs::remove_all(partial, failure);
  fs::create_directories(partial.parent_path(), failure);
  fs::copy(shipped, partial, fs::copy_options::recursive, failure);
  // A target directory that already has contents makes the rename fail, so it is kept.
  if (!failure) fs::rename(partial, target, failure);
  if (failure) {
    error = "cannot make " + QuotedForTerminal(target.string()) + ": " + failure.message();
    fs::remove_all(partial, failure);
    return false;
  }
  return true;
}

bool PrepareNodeFolders(const fs::path& system_directory, std::int16_t node,
                        BoardSettings& settings, std::string& error) {
  if (!MakeFolder(system_directory / kNodeFoldersDirectory / std::to_string(node), error))
    return false;
  // The copy keeps the roots with their marks: the loop searches these, then makes the folder the
  // node's own table has under the same letter. Roots without the mark get no folder here.
  const DriveTable template_drives = settings.drives;
  settings.drives = DrivesOfNode(template_drives, node);
  for (const auto& [letter, root] : template_drives.roots) {
    if (root.string().find(kNodeNumberMark) == std::string::npos) continue;
    if (!MakeFolder(settings.drives.roots.at(letter), error)) return false;
  }
  return true;
}

}  // namespace kestovar::board
