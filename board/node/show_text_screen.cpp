/*
 * Takes the first word of a data line as a screen name, finds and reads its file, and prints the
 * shown part on the node, returning 1 when printed and 0 otherwise.
 */
#include "board/node/show_text_screen.h"

#include <string>

#include "board/node/menu_function_text.h"
#include "board/node/node.h"
#include "board/node/text_screen.h"

namespace kestovar::board {

namespace fs = std::filesystem;

std::optional<fs::path> FindTextScreen(const fs::path& system_directory, std::string_view name) {
  auto file = FindInDirectory(system_directory, std::string(name) + ".ANS");
  if (!file) file = FindInDirectory(system_directory, std::string(name) + ".ASC");
  return file;
}

int ShowTextScreen(Node& node, std::string_view data) {
  const auto words = Words(data);
  // A data line without words ends here unlogged; past this point words[0] exists.
  if (words.empty()) return 0;
  const auto& name = words[0];
  const auto file = FindTextScreen(node.system_directory(), name);
  if (!file) {
    node.Log("Text screen " + name + " not found (.ANS or .ASC in the system directory)");
    return 0;
  }
  const auto bytes = ReadTextScreen(*file);
  if (!bytes) {
    node.Log("Text screen " + file->string() + " cannot be read");
    return 0;
  }
  node.Show(ShownPartOfScreen(*bytes));
  return 1;
}

}  // namespace kestovar::board
