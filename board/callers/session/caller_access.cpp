#include "board/callers/session/caller_access.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// True when `path` is `folder` or lies below it; both are canonical.
bool IsInside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// True when the real `path` lies inside one of `folders` (whose links are followed too).
bool InsideAny(const fs::path& path, const std::vector<fs::path>& folders) {
  std::error_code error;
  for (const auto& folder : folders) {
    const auto real_folder = fs::canonical(folder, error);
    if (!error && IsInside(path, real_folder)) return true;
  }
  return false;
}

// The folders open to uploads: those BOARD.CFG names, else the upload directory's own.
std::vector<fs::path> UploadFolders(const BoardSettings& settings, const LinuxFileSystem& files) {
  if (!settings.upload_folders.empty()) return settings.upload_folders;
  const auto standard = files.Resolve(settings.upload_directory);
  return standard ? std::vector<fs::path>{*standard} : std::vector<fs::path>{};
}

}  // namespace

std::optional<fs::path> CallerMayUploadTo(const BoardSettings& settings,
                                          const LinuxFileSystem& files, std::string_view typed,
                                          std::string& refusal) {
  const auto resolved = files.Resolve(typed);
  std::error_code error;
  const auto real = resolved ? fs::canonical(*resolved, error) : fs::path();
  if (!resolved || error || !fs::is_directory(real, error)) {
    refusal = "There is no such upload folder.";
    return std::nullopt;
  }
  if (!InsideAny(real, UploadFolders(settings, files))) {
    refusal = "That is outside the folders open to uploads.";
    return std::nullopt;
  }
  return real;
}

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
  if (!InsideAny(real, settings.caller_folders)) {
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
