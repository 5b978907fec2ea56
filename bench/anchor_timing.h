#pragma once
// What the whole-program benchmarks of a node share: the clock, a tool timed as a whole process
// (the anchor beside the board's figure), medians, and pinning to the processors in CORES.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kestovar::bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds that `tool` with its two words `option` and `path` takes, from start to exit,
// its output thrown away.
inline double TimeTool(const char* tool, const char* option, const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(tool), const_cast<char*>(option),
                  const_cast<char*>(path.c_str()), nullptr};
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  const double ms = MsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Pins this process and its children to the processors listed in CORES ("0,1" or "0-3").
inline void PinToCores() {
  const char* cores = std::getenv("CORES");
  if (cores == nullptr) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream list(cores);
  for (std::string item; std::getline(list, item, ',');) {
    const std::size_t dash = item.find('-');
    const int first = std::atoi(item.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(item.substr(dash + 1).c_str());
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
  }
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace kestovar::bench
