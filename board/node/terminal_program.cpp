/*
 * Lends the local console's terminal to a child program and takes it back once the program ends,
 * returning its status.
 */
#include "board/node/terminal_program.h"

#include "board/node/child_program.h"
#include "board/node/menu_function_text.h"
#include "board/node/node.h"

namespace kestovar::board {

int RunProgramInTerminal(Node& node, const std::vector<std::string>& argv,
                         std::string_view banner) {
  node.CheckStop();
  if (node.HasCaller() && !node.HasLocal()) {
    node.Log("A program was not run: programs run only for the local console, and nobody is at it");
    Say(node, "\n\nPrograms run only for the local console, not for a caller.\n");
    return kOnlyForTheLocalConsole;
  }
  node.Render();
  node.console().Suspend();
  if (!banner.empty()) node.console().Write(banner);
  const int status = RunChildProgram({argv, node.console().TerminalFd(), node.stop_flag()});
  node.console().Resume();
  // The child may have left anything on the screen, so what was drawn earlier no longer counts
  // when Render runs below.
  node.InvalidateTerminal();
  node.CheckStop();
  node.Render();
  return status;
}

}  // namespace kestovar::board
