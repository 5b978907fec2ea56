#include "board/functions/terminal_program.h"

#include "board/functions/child_program.h"
#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"

namespace kestovar::board {

int RunProgramInTerminal(NodeView& node, const std::vector<std::string>& argv,
                         std::string_view banner) {
  node.CheckStop();
  // A caller's node runs programs only for a console with a terminal here to hand them: not for
  // the caller, nor for a sysop watching the node from afar.
  const bool nobody_at_it = node.HasCaller() && !node.HasLocal();
  if (nobody_at_it || (node.HasCaller() && node.console().TerminalFd() < 0)) {
    node.Log(nobody_at_it ? "A program was not run: programs run only for the local console, "
                            "and nobody is at it"
                          : "A program was not run: the console at this caller's node has no "
                            "terminal for it");
    Say(node, "\n\nPrograms run only for the local console, not for a caller.\n");
    return kOnlyForTheLocalConsole;
  }
  node.Render();
  node.console().Suspend();
  if (!banner.empty()) node.console().Write(banner);
  const int status = RunChildProgram({argv, node.console().TerminalFd(), node.stop_flag()});
  node.console().Resume();
  node.InvalidateTerminal();
  node.CheckStop();
  node.Render();
  return status;
}

}  // namespace kestovar::board
