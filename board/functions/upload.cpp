#include "board/functions/upload.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "board/functions/copy_progress.h"
#include "board/functions/data_line.h"
#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

}  // namespace

void AddFileDescription(const fs::path& directory, std::string_view name,
                        std::string_view description) {
  std::ofstream list(directory / "FILES.BBS", std::ios::binary | std::ios::app);
  // A name with a blank is quoted, so that its first word is the whole name.
  std::string line = name.find(' ') == std::string_view::npos ? std::string(name)
                                                              : "\"" + std::string(name) + "\"";
  if (line.size() < 12) line.resize(12, ' ');
  list << line << ' ' << description << "\r\n";
}

int Upload(NodeView& node, std::string_view data) {
  const auto [target, describe] = ParseUploadLine(data);
  const auto directory = target.empty() ? std::nullopt : node.files().Resolve(target);
  if (!directory) {
    Say(node, "\n\nNo upload directory.\n");
    return 0;
  }
  std::error_code error;
  fs::create_directories(*directory, error);
  int copied = 0;
  while (true) {
    Say(node, "\n\nLocal file to upload (Enter alone ends): ");
    const auto typed = node.ReadLine(70, false);
    if (typed.empty()) break;
    const fs::path from = TypedPath(typed);
    if (!fs::is_regular_file(from, error)) {
      SayLine(node, typed, ": no such file.");
      node.Log("Upload: " + from.string() + " not found");
      continue;
    }
    const auto copied_to = CopyWithProgress(node, "Upload", from, *directory / from.filename());
    if (!copied_to) continue;
    if (describe) {
      Say(node, "\nDescription: ");
      AddFileDescription(*directory, copied_to->filename().string(),
                         node.ReadLine(kFileDescriptionLength, false));
    }
    node.Log("Upload: " + from.string() + " to " + copied_to->string());
    ++copied;
  }
  return copied > 0 ? 1 : 0;
}

}  // namespace kestovar::board
