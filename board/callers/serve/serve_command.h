#pragma once
// kestovar-board serve [--listen ADDR:PORT] [--sysdir DIR]: opens the board to callers. Each call
// gets a process and a node of its own: the greeting and login, then the caller's session.
// SIGTERM or SIGINT close the board (callers are told, their records saved); SIGHUP reads
// BOARD.CFG again for new calls.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestovar::board {

int RunServeCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    const std::filesystem::path& shipped_system_directory);

}  // namespace kestovar::board
