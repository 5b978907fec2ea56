#pragma once
// What a caller may view and list: only what lies inside the folders BOARD.CFG opens to callers
// (CallerFolder), and for a caller at the sysop level its SysopFolder lines, with the path
// resolved as the module resolves it and links followed. The user database and key files are no
// caller's, whatever the folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/platform/linux_file_system.h"
#include "board/system/board_settings.h"

namespace kestovar::board {

enum class CallerTarget { kFile, kFolder };

// The real path that `typed` (a path as the module takes it) names, when it is a `target` inside
// one of the caller folders; otherwise nothing, and `refusal` says why in words for the caller.
// `at_sysop_level` adds the SysopFolder lines.
std::optional<std::filesystem::path> CallerMayReach(const BoardSettings& settings,
                                                    const LinuxFileSystem& files,
                                                    std::string_view typed, CallerTarget target,
                                                    bool at_sysop_level, std::string& refusal);

// True for a file no caller is shown or sent, whatever the folder: the user database and its
// journals, keys and certificates' secret halves.
bool IsSecretFile(const std::filesystem::path& path);

// The guard of a caller's node's file system (the module's own tools, the sysop screen's
// included): reading inside the caller folders, the upload folders and, while `at_sysop_level`
// says so, the SysopFolder lines; reading and writing in the node's work folder and, for the
// module itself, its own files in the system directory; changing the SysopFolder lines too at
// the sysop level, never through a link. Secret files never. `refused` hears of each refusal.
ReachGuard CallerReachGuard(const BoardSettings& settings,
                            const std::filesystem::path& system_directory,
                            const std::filesystem::path& node_folder,
                            std::function<bool()> at_sysop_level,
                            std::function<void(const std::filesystem::path&)> refused);

// The real folder that `typed` names, when it is an upload folder (UploadFolder of BOARD.CFG, or
// the folder of UploadDirectory when none is named) or lies inside one; otherwise nothing, and
// `refusal` says why in words for the caller.
std::optional<std::filesystem::path> CallerMayUploadTo(const BoardSettings& settings,
                                                       const LinuxFileSystem& files,
                                                       std::string_view typed,
                                                       std::string& refusal);

}  // namespace kestovar::board
