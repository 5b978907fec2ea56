#pragma once
// A program the board runs for a menu function, in a process group of its own, so that a
// signal that stops the session reaches the program too and nothing of it outlives the session.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace kestovar::board {

struct ChildProgram {
  std::vector<std::string> argv;  // argv[0] is the program's path; no shell is involved
  // A terminal to put the program's group in the foreground of (while the board has it there).
  int terminal_fd = -1;
  // Set to a signal number by the board's signal handler when the session is to stop; null for
  // none. The signal is passed on to the program's group, which gets `grace` to end before it
  // is killed.
  const volatile std::sig_atomic_t* stop = nullptr;
  std::chrono::milliseconds grace{2000};
};

// Runs the program and waits until it and, after a stop, its whole group have ended. The exit
// status; 128 + N when signal N ended it; -1 when it could not be started.
int RunChildProgram(const ChildProgram& program);

}  // namespace kestovar::board
