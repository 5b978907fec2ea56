#pragma once
// Menu function 60, run a module: the first word names it. KESTOVAR is this module, run in an
// instance of its own with the other words as its arguments; any other name is a program in the
// system directory's pex folder (matched case-insensitively, with or without its extension),
// run with the other words as its arguments and never through a shell.
#include <string_view>

namespace kestovar::board {

class NodeView;

int RunPex(NodeView& node, std::string_view data);

}  // namespace kestovar::board
