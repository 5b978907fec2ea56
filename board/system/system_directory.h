#pragma once
// Where the system directory lies, making one from the system directory shipped with the
// program, and readying it for a node.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "board/system/board_settings.h"

namespace kestovar::board {

// The folder of the system directory that holds one work folder per node, nodes/N.
inline constexpr const char* kNodeFoldersDirectory = "nodes";

// The environment variable that names the system directory when --sysdir does not.
inline constexpr const char* kSystemDirectoryVariable = "KESTOVAR_SYSDIR";

// The system directory the command line names (--sysdir), else $KESTOVAR_SYSDIR when set.
std::optional<std::string> NamedSystemDirectory(const std::optional<std::string>& given);

// The shipped system directory, found from the running program: share/kestovar/sysdir beside an
// installed program's bin/, else the sysdir/ beside the program in its build tree.
std::filesystem::path ShippedSystemDirectory();

// $XDG_DATA_HOME/kestovar, else $HOME/.local/share/kestovar; nullopt when neither is set.
std::optional<std::filesystem::path> DefaultSystemDirectory();

// The system directory a program works on: `given` (--sysdir) or $KESTOVAR_SYSDIR, else the
// default one. The default
// one is made from `shipped` when it does not exist yet, and so is `given` when `may_make`
// (--init); `made` then says so. nullopt and a message when there is none to work on.
std::optional<std::filesystem::path> ResolveSystemDirectory(const std::optional<std::string>& given,
                                                            bool may_make,
                                                            const std::filesystem::path& shipped,
                                                            std::string& made, std::string& error);

// Copies the shipped system directory to `target` (which must not exist yet); false with a
// message when it fails.
bool MakeSystemDirectory(const std::filesystem::path& shipped, const std::filesystem::path& target,
                         std::string& error);

// Readies the system directory for node `node`: makes the node's work folder nodes/N, turns the
// drive table of `settings` into this node's (DrivesOfNode) and makes the folders of the drives
// that name the node. Nodes sharing one system directory keep their work files apart this way.
// False with a message when a folder cannot be made.
bool PrepareNodeFolders(const std::filesystem::path& system_directory, std::int16_t node,
                        BoardSettings& settings, std::string& error);

// A plain file name: no directory part, nothing that climbs out of its folder.
bool IsPlainName(std::string_view name);

// The entry of `directory` called `name`, matched exactly first and then case-insensitively.
std::optional<std::filesystem::path> FindInDirectory(const std::filesystem::path& directory,
                                                     std::string_view name);

// True when `path` is `folder` or lies below it, as written (give both canonical to compare
// real places).
bool LiesIn(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace kestovar::board
