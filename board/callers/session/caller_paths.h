#pragma once
// What a caller is shown of a path: never the board's Linux path, but its DOS form on a drive
// letter whose folder is open to callers (D:\UTILS\ALONGF~1.TEX), with each name as the module's
// directory search gives it (short_names.h).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/system/board_settings.h"

namespace kestovar::board {

// The drive letters whose folder lies inside a caller folder, in order.
std::vector<char> CallerDrives(const BoardSettings& settings, std::int16_t node);

// The DOS form of the real (canonical) `path` on one of the caller drives, the drive with the
// deepest folder first; nothing when no caller drive holds it.
std::optional<std::string> CallerDosPath(const BoardSettings& settings, std::int16_t node,
                                         const std::filesystem::path& path);

}  // namespace kestovar::board
