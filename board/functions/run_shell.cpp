#include "board/functions/run_shell.h"

#include <string>
#include <vector>

#include "board/functions/menu_function_text.h"
#include "board/functions/terminal_program.h"
#include "board/node/node_view.h"

namespace kestovar::board {

int RunShell(NodeView& node, std::string_view data) {
  std::vector<std::string> command;
  bool shell = false;
  for (const auto& word : Words(data)) {
    if (word.starts_with('*')) {
      // Options come glued together, as in *N*Q*X*!*C.
      shell = shell || word.find("*C") != std::string::npos || word.find("*c") != std::string::npos;
    } else {
      command.push_back(TypedPath(word));
    }
  }
  if (command.empty() && !shell) return 0;
  if (command.empty()) command = {node.shell()};
  const int status = RunProgramInTerminal(
      node, command, shell ? "Kestovar: type exit to come back to the board.\r\n" : "");
  if (status == kOnlyForTheLocalConsole) return 0;
  if (status < 0) {
    node.Log("Cannot start " + command[0]);
    Say(node, "\n\nCannot start " + ShownName(command[0]) + ".\n");
    return 0;
  }
  return 1;
}

}  // namespace kestovar::board
