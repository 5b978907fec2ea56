/*
 * Decides whether a file or folder a caller typed may be reached: the text becomes a canonical
 * path, links followed, which must lie in a caller folder and be of the kind asked for. A refusal
 * returns nullopt and sets a message.
 */
#include "board/serve/caller_access.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// True when `path` is `folder` or lies below it; both are canonical.
bool IsInside(const fs::path& path, const fs::path& folder) {
  // /a/b against /a gives "b", the folder itself gives ".", and /ab gives "../ab", which is
  // refused.
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<fs::path> CallerMayReach(const BoardSettings& settings, const LinuxFileSystem& files,
                                       std::string_view typed, CallerTarget target,
                                       std::string& refusal) {
  const auto resolved = files.Resolve(typed);
  std::error_code error;
  const auto real = resolved ? fs::canonical(*resolved, error) : fs::path();
  if (!resolved || error) {
    refusal = target == CallerTarget::kFile ? "There is no such file." : "There is no such folder.";
    return std::nullopt;
  }
  bool inside = false;
  // A folder that cannot be made canonical, such as a missing one, opens nothing.
  for (const auto& folder : settings.caller_folders) {
    const auto real_folder = fs::canonical(folder, error);
    if (!error && IsInside(real, real_folder)) inside = true;
  }
  if (!inside) {
    refusal = "That is outside the folders open to callers.";
    return std::nullopt;
  }
  const bool is_folder = fs::is_directory(real, error);
  if (target == CallerTarget::kFile && (is_folder || !fs::is_regular_file(real, error))) {
    refusal = "That is not a file.";
    return std::nullopt;
  }
  if (target == CallerTarget::kFolder && !is_folder) {
    refusal = "That is not a folder.";
    return std::nullopt;
  }
  return real;
}

}  // namespace kestovar::board
