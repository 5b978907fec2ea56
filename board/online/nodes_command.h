#pragma once
// kestovar-board nodes [--sysdir DIR]: the table of the board's nodes, who is on each and what
// each is doing.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestovar::board {

// Runs the command with the arguments after "nodes"; the exit code.
int RunNodesCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    const std::filesystem::path& shipped_system_directory);

}  // namespace kestovar::board
