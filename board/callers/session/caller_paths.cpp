#include "board/callers/session/caller_paths.h"

#include <algorithm>

#include "board/platform/short_names.h"
#include "board/system/system_directory.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// The caller drives with their real folders, the deepest folder first.
std::vector<std::pair<char, fs::path>> RealCallerDrives(const BoardSettings& settings,
                                                        std::int16_t node) {
  std::vector<std::pair<char, fs::path>> drives;
  for (const auto& [letter, root] : DrivesOfNode(settings.drives, node).roots) {
    std::error_code error;
    const auto real = fs::canonical(root, error);
    if (error) continue;
    const bool open = std::any_of(settings.caller_folders.begin(), settings.caller_folders.end(),
                                  [&](const auto& folder) {
                                    std::error_code ignored;
                                    const auto real_folder = fs::canonical(folder, ignored);
                                    return !ignored && LiesIn(real, real_folder);
                                  });
    if (open) drives.emplace_back(letter, real);
  }
  std::stable_sort(drives.begin(), drives.end(), [](const auto& a, const auto& b) {
    return std::distance(a.second.begin(), a.second.end()) >
           std::distance(b.second.begin(), b.second.end());
  });
  return drives;
}

}  // namespace

std::vector<char> CallerDrives(const BoardSettings& settings, std::int16_t node) {
  std::vector<char> letters;
  for (const auto& [letter, root] : RealCallerDrives(settings, node)) letters.push_back(letter);
  std::sort(letters.begin(), letters.end());
  return letters;
}

std::optional<std::string> CallerDosPath(const BoardSettings& settings, std::int16_t node,
                                         const fs::path& path) {
  for (const auto& [letter, root] : RealCallerDrives(settings, node)) {
    if (!LiesIn(path, root)) continue;
    std::string dos = std::string(1, letter) + ":";
    fs::path at = root;
    for (const auto& part : path.lexically_relative(root)) {
      if (part == ".") continue;
      dos += "\\" + DosNameIn(at, part.string());
      at /= part;
    }
    if (dos.size() == 2) dos += "\\";
    return dos;
  }
  return std::nullopt;
}

}  // namespace kestovar::board
