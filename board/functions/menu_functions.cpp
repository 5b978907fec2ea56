#include "board/functions/menu_functions.h"

#include <string>

#include "board/functions/download.h"
#include "board/functions/menu_function_text.h"
#include "board/functions/run_pex.h"
#include "board/functions/run_shell.h"
#include "board/functions/upload.h"
#include "board/node/menu_function_entry.h"
#include "board/node/node_view.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

// A caller's files go over the connection, never onto the board's disk: a caller's node without
// the transfer functions of a telnet call (CallerFunctions) says so and copies nothing.
int NotYetForCallers(NodeView& node, std::string_view what) {
  node.Log(std::string(what) + " for a caller: not yet on this board");
  Say(node, "\n\n" + std::string(what) + " is not yet on this board.\n");
  return 0;
}

int DownloadOnNode(NodeView& node, std::string_view data) {
  return node.HasCaller() ? NotYetForCallers(node, "Download") : Download(node, data);
}

int UploadOnNode(NodeView& node, std::string_view data) {
  return node.HasCaller() ? NotYetForCallers(node, "Upload") : Upload(node, data);
}

constexpr MenuFunctionEntry kMenuFunctions[] = {
    {5, ShowTextScreen}, {7, RunShell}, {32, DownloadOnNode}, {33, UploadOnNode}, {60, RunPex},
};

int NoSuchFunction(NodeView& node, int number) {
  node.Log(Format("Menu function %d is not on this board", number));
  Say(node, Format("\n\nThis board has no menu function %d.\n", number));
  return 0;
}

}  // namespace

int RunMenuFunction(NodeView& node, int number, std::string_view data) {
  for (const auto& function : kMenuFunctions) {
    if (function.number == number) return function.run(node, data);
  }
  return NoSuchFunction(node, number);
}

}  // namespace kestovar::board
