#pragma once
// Where the system directory lies, and making one from the system directory shipped with the
// program.
#include <filesystem>
#include <optional>
#include <string>

namespace kestovar::board {

// $XDG_DATA_HOME/kestovar, else $HOME/.local/share/kestovar; nullopt when neither is set.
std::optional<std::filesystem::path> DefaultSystemDirectory();

// Copies the shipped system directory to `target` (which must not exist yet); false with a
// message when it fails.
bool MakeSystemDirectory(const std::filesystem::path& shipped, const std::filesystem::path& target,
                         std::string& error);

}  // namespace kestovar::board
