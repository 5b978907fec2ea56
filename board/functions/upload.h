#pragma once
// Menu function 33, upload on a local node: the data line without its options is the target
// directory (blanks and all); the sysop is asked for local paths, one per line (an empty line
// ends), each copied into that directory, and for a one-line description of each, kept in the
// directory's FILES.BBS, unless /D is given. A file already in place is not copied again, a
// copy whose name is taken gets NAME-1.EXT.
#include <filesystem>
#include <string_view>

namespace kestovar::board {

class NodeView;

int Upload(NodeView& node, std::string_view data);

// The longest description a file gets in FILES.BBS.
inline constexpr int kFileDescriptionLength = 45;

// Adds "NAME         description" (the name padded to 12) and CR LF to `directory`'s FILES.BBS.
void AddFileDescription(const std::filesystem::path& directory, std::string_view name,
                        std::string_view description);

}  // namespace kestovar::board
