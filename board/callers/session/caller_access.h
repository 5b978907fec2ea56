#pragma once
// What a caller may view and list: only what lies inside the folders BOARD.CFG opens to callers
// (CallerFolder), with the path resolved as the module resolves it and links followed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "board/platform/linux_file_system.h"
#include "board/system/board_settings.h"

namespace kestovar::board {

enum class CallerTarget { kFile, kFolder };

// The real path that `typed` (a path as the module takes it) names, when it is a `target` inside
// one of the caller folders; otherwise nothing, and `refusal` says why in words for the caller.
std::optional<std::filesystem::path> CallerMayReach(const BoardSettings& settings,
                                                    const LinuxFileSystem& files,
                                                    std::string_view typed, CallerTarget target,
                                                    std::string& refusal);

// The real folder that `typed` names, when it is an upload folder (UploadFolder of BOARD.CFG, or
// the folder of UploadDirectory when none is named) or lies inside one; otherwise nothing, and
// `refusal` says why in words for the caller.
std::optional<std::filesystem::path> CallerMayUploadTo(const BoardSettings& settings,
                                                       const LinuxFileSystem& files,
                                                       std::string_view typed,
                                                       std::string& refusal);

}  // namespace kestovar::board
