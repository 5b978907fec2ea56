#include "board/node/menu_functions.h"

#include "board/node/download.h"
#include "board/node/menu_function_text.h"
#include "board/node/node.h"
#include "board/node/run_pex.h"
#include "board/node/run_shell.h"
#include "board/node/upload.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

struct MenuFunction {
  int number;
  int (*run)(Node& node, std::string_view data);
};

constexpr MenuFunction kMenuFunctions[] = {
    {5, ShowTextScreen}, {7, RunShell}, {32, Download}, {33, Upload}, {60, RunPex},
};

int NoSuchFunction(Node& node, int number) {
  node.Log(Format("Menu function %d is not on this board", number));
  Say(node, Format("\n\nThis board has no menu function %d.\n", number));
  return 0;
}

}  // namespace

int RunMenuFunction(Node& node, int number, std::string_view data) {
  for (const auto& function : kMenuFunctions) {
    if (function.number == number) return function.run(node, data);
  }
  return NoSuchFunction(node, number);
}

}  // namespace kestovar::board
