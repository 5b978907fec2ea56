#include "board/functions/download.h"

#include <chrono>
#include <filesystem>
#include <string>

#include "board/functions/copy_progress.h"
#include "board/functions/data_line.h"
#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"
#include "host/format.h"

namespace kestovar::board {
namespace fs = std::filesystem;

std::vector<std::string> NamesToDownload(NodeView& node, std::string_view data) {
  auto names = DownloadNames(data);
  if (names.empty()) {
    Say(node, "\n\nFiles to download (blank between names, \"quoted\" for a name with blanks): ");
    names = QuotedWords(node.ReadLine(kLongestNamesTyped, false));
  }
  return names;
}

int Download(NodeView& node, std::string_view data) {
  const auto names = NamesToDownload(node, data);
  if (names.empty()) return 0;
  const fs::path folder = node.system_directory() / node.settings().download_directory /
                          ("node" + std::to_string(node.node_number()));
  std::error_code error;
  fs::create_directories(folder, error);
  int copied = 0;
  for (const auto& name : names) {
    const auto from = node.files().Resolve(name);
    if (!from || !fs::is_regular_file(*from, error)) {
      SayLine(node, name, ": no such file.");
      node.Log("Download: " + name + " not found");
      continue;
    }
    const auto copied_to = CopyWithProgress(node, "Download", *from, folder / from->filename());
    if (!copied_to) continue;
    const auto size = fs::file_size(*copied_to, error);
    node.AddDownloadedKilobytes(static_cast<std::int32_t>((size + 1023) / 1024));
    node.Log("Download: " + from->string() + " to " + copied_to->string());
    ++copied;
  }
  Say(node, Format("\n\n%d file(s) copied to ", copied) + ShownName(folder.string()) + "\n");
  node.SaveUser();
  node.Pause(kDownloadResultPause);
  return copied > 0 ? 1 : 0;
}

}  // namespace kestovar::board
