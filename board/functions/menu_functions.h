#pragma once
// The numbered menu functions of this board, as HostMenuFunction runs them on a local node, one
// file each: 5 show_text_screen.h, 7 run_shell.h, 32 download.h, 33 upload.h, 60 run_pex.h.
// The programs of 7 and 60 run in a process group of their own, which a signal that stops the
// session reaches too (see child_program.h). Every other number says on the screen that this
// board has no such function, and is logged. The program that builds a node gives it this runner
// (NodeSetup::menu_functions); a caller's node takes its own 32 and 33 first, which transfer files
// by ZMODEM.
#include <string_view>

#include "board/functions/show_text_screen.h"

namespace kestovar::board {

class NodeView;

// Runs menu function `number`; 1 when it did its work, 0 when it could not.
int RunMenuFunction(NodeView& node, int number, std::string_view data);

}  // namespace kestovar::board
