#pragma once
// Menu function 5: shows a text screen. The data line's first word NAME names NAME.ANS, else
// NAME.ASC, in the system directory (matched case-insensitively). A SAUCE record and anything
// after a Ctrl-Z are never shown. A missing or unreadable screen shows nothing and is logged.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestovar::board {

class Node;

int ShowTextScreen(Node& node, std::string_view data);

// The file that menu function 5 shows for the screen `name`: NAME.ANS, else NAME.ASC, in the
// system directory, each matched exactly first and then case-insensitively.
std::optional<std::filesystem::path> FindTextScreen(const std::filesystem::path& system_directory,
                                                    std::string_view name);

}  // namespace kestovar::board
