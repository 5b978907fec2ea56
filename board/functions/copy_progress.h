#pragma once
// The copy that the download and upload functions make, with a progress bar on the screen.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestovar::board {

class NodeView;

// Copies one file with a progress bar, never over another file or itself (see file_copy.h).
// Where the copy went, or nullopt after saying and logging (under `what`) why there is none.
std::optional<std::filesystem::path> CopyWithProgress(NodeView& node, std::string_view what,
                                                      const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

}  // namespace kestovar::board
