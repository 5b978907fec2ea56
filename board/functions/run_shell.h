#pragma once
// Menu function 7: runs a program in this terminal and restores the screen afterwards.
// Options: *C runs the sysop's shell ($SHELL, else /bin/sh); *N, *Q, *X and *! are accepted and
// change nothing. Words that are not options name a program and its arguments, run without a
// shell.
#include <string_view>

namespace kestovar::board {

class NodeView;

int RunShell(NodeView& node, std::string_view data);

}  // namespace kestovar::board
