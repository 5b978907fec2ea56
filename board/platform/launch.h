#pragma once
// Starting a program of the board's: posix_spawn, in a process group of its own, with the
// descriptors it is given and no other, every signal at its default and none blocked.
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestovar::board {

struct ResourceLimit {
  int resource = RLIMIT_FSIZE;   // RLIMIT_*
  rlim_t limit = RLIM_INFINITY;  // both the soft and the hard limit
};

struct LaunchOptions {
  std::vector<std::string> argv;    // argv[0] is the program; no shell is involved
  bool search_path = false;         // find argv[0] on PATH rather than take it as a path
  std::filesystem::path directory;  // where it runs; the board's own when empty
  // The program's descriptors: {its number, the board's descriptor}. Every other one is closed.
  std::vector<std::pair<int, int>> descriptors = {{0, 0}, {1, 1}, {2, 2}};
  // Its environment ("NAME=value" each); the board's own when nullopt.
  std::optional<std::vector<std::string>> environment;
  // Limits set on the program before the board hands it any input.
  std::vector<ResourceLimit> limits;
  // A terminal whose foreground group the program's group becomes; -1 for none.
  int terminal_fd = -1;
};

// Starts the program; its pid, which is also its group's number. -1 when it could not be started,
// and `error` says why.
pid_t Launch(const LaunchOptions& options, std::string& error);

}  // namespace kestovar::board
