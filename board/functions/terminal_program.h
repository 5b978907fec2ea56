#pragma once
// A program that a menu function runs in the node's terminal.
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

class NodeView;

// Runs a program in the node's terminal and waits for it. The terminal is handed over in its
// ordinary mode, with the program's process group in its foreground, and taken back afterwards
// (the screen is drawn again). Returns the exit status, or -1 when it could not be started; when
// a signal stopped the session meanwhile, the program has been stopped too and the session stops
// here. `banner` is written to the terminal first.
//
// A program never runs on a caller's connection: on a caller's node with nobody at a local
// console it says so on the screen, logs it and returns kOnlyForTheLocalConsole.
inline constexpr int kOnlyForTheLocalConsole = -2;
int RunProgramInTerminal(NodeView& node, const std::vector<std::string>& argv,
                         std::string_view banner = {});

}  // namespace kestovar::board
