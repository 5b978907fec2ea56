#pragma once
// An upgrade with callers on line: the server starts the program now installed with its
// listening sockets (as a service manager hands them over, LISTEN_FDS and LISTEN_PID) and the
// nodes its calls hold; the new program says READY on a pipe once it listens. The calls on line
// finish in the old server's processes.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/callers/serve/call_server.h"

namespace kestovar::board {

// The program file this process runs, as its path names it now (after an upgrade, the new one).
std::filesystem::path RunningProgram();

// Starts `program` with `arguments` (argv[1] on), the listening sockets from descriptor 3 on, the
// nodes held (node -> process) and the server's lock of the system directory (`server_lock`, a
// descriptor whose open file keeps its flock in the new program). Returns the descriptor that
// reads "READY" once the new program listens, or -1 when it could not be started.
int StartNewProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::vector<ListeningSocket>& listeners, const std::map<int, int>& held,
                    int server_lock);

// In the new program: the descriptor of the server lock the program before handed over, if any;
// the variable is removed.
std::optional<int> HandedOverServerLock();

// In the new program: the nodes the program before handed over (node -> process); the variable
// is removed.
std::map<int, int> HandedOverNodes();

// In the new program, once it listens: tells the program before (if this one was started so).
void SayReadyToProgramBefore();

}  // namespace kestovar::board
