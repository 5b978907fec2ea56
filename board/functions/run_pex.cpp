#include "board/functions/run_pex.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/charset/text.h"
#include "board/functions/menu_function_text.h"
#include "board/functions/terminal_program.h"
#include "board/node/node_view.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

}  // namespace

int RunPex(NodeView& node, std::string_view data) {
  auto words = Words(data);
  if (words.empty()) return 0;
  const std::string name = words[0];
  words.erase(words.begin());
  if (EqualsNoCase(name, "KESTOVAR")) {
    node.RunModule(words);
    return 1;
  }
  std::optional<fs::path> program;
  if (const auto folder = FindInDirectory(node.system_directory(), "pex")) {
    program = FindInDirectory(*folder, name);
    if (!program && IsPlainName(name)) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(*folder, error)) {
        if (EqualsNoCase(entry.path().stem().string(), name)) program = entry.path();
      }
    }
  }
  if (!program || access(program->c_str(), X_OK) != 0) {
    node.Log("Run a module: " + name + " is not in the pex folder");
    Say(node, "\n\nThere is no program " + name + " in the pex folder.\n");
    return 0;
  }
  std::vector<std::string> argv{program->string()};
  for (const auto& word : words) argv.push_back(TypedPath(word));
  const int status = RunProgramInTerminal(node, argv);
  if (status == kOnlyForTheLocalConsole) return 0;
  if (status != 0) {
    node.Log(Format("Run a module: %s ended with status %d", program->c_str(), status));
    Say(node, Format("\n\n%s ended with status %d.\n", name.c_str(), status));
    return 0;
  }
  return 1;
}

}  // namespace kestovar::board
