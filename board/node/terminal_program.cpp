#include "board/node/terminal_program.h"

#include "board/node/child_program.h"
#include "board/node/node.h"

namespace kestovar::board {

int RunProgramInTerminal(Node& node, const std::vector<std::string>& argv,
                         std::string_view banner) {
  node.CheckStop();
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
