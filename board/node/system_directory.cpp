#include "board/node/system_directory.h"

#include <cstdlib>

namespace kestovar::board {

std::optional<std::filesystem::path> DefaultSystemDirectory() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home == '/')
    return std::filesystem::path(data_home) / "kestovar";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "kestovar";
  }
  return std::nullopt;
}

bool MakeSystemDirectory(const std::filesystem::path& shipped, const std::filesystem::path& target,
                         std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  if (!fs::is_directory(shipped, failure)) {
    error = "the shipped system directory " + shipped.string() + " is missing";
    return false;
  }
  // Copied beside the target and renamed into place, so that a failed copy leaves nothing half
  // made where the next run would take it for a system directory.
  const fs::path partial = target.string() + ".partial";
  fs::remove_all(partial, failure);
  fs::create_directories(partial.parent_path(), failure);
  fs::copy(shipped, partial, fs::copy_options::recursive, failure);
  if (!failure) fs::rename(partial, target, failure);
  if (failure) {
    error = "cannot make " + target.string() + ": " + failure.message();
    fs::remove_all(partial, failure);
    return false;
  }
  return true;
}

}  // namespace kestovar::board
