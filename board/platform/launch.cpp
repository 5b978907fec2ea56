#include "board/platform/launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kestovar::board {
namespace {

// Releases the spawn attributes and file actions however Launch leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A board descriptor that lands on a lower number than another one still to be handed on would
// be overwritten first; each is moved above every number the program gets, then put in place.
void AddDescriptors(posix_spawn_file_actions_t& actions,
                    const std::vector<std::pair<int, int>>& descriptors) {
  int above = 3;
  for (const auto& [wanted, given] : descriptors) above = std::max({above, wanted + 1, given + 1});
  int spare = above;
  for (const auto& [wanted, given] : descriptors) {
    posix_spawn_file_actions_adddup2(&actions, given, spare++);
  }
  spare = above;
  for (const auto& [wanted, given] : descriptors) {
    posix_spawn_file_actions_adddup2(&actions, spare++, wanted);
  }
}

// Closes every descriptor the program is not given, below the ones it is given and above.
void CloseTheRest(posix_spawn_file_actions_t& actions,
                  const std::vector<std::pair<int, int>>& descriptors) {
  int first_free = 0;
  for (const auto& descriptor : descriptors)
    first_free = std::max(first_free, descriptor.first + 1);
  for (int number = 0; number < first_free; ++number) {
    const bool given = std::any_of(descriptors.begin(), descriptors.end(),
                                   [number](const auto& d) { return d.first == number; });
    if (!given) posix_spawn_file_actions_addclose(&actions, number);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, first_free);
}

std::vector<char*> Pointers(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (const auto& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Sets the limits on the started program; it has been given nothing to act on yet.
bool SetLimits(pid_t pid, const std::vector<ResourceLimit>& limits, std::string& error) {
  for (const auto& limit : limits) {
    const rlimit value{limit.limit, limit.limit};
    if (prlimit(pid, static_cast<__rlimit_resource>(limit.resource), &value, nullptr) != 0) {
      error = std::string("cannot limit the program: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

pid_t Launch(const LaunchOptions& options, std::string& error) {
  if (options.argv.empty()) {
    error = "no program named";
    return -1;
  }
  SpawnSetup setup;
  if (options.terminal_fd >= 0) {
    posix_spawn_file_actions_addtcsetpgrp_np(&setup.actions, options.terminal_fd);
  }
  AddDescriptors(setup.actions, options.descriptors);
  CloseTheRest(setup.actions, options.descriptors);
  if (!options.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.directory.c_str());
  }
  // The board's ignored signals and blocked mask are not handed on.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  auto argv = Pointers(options.argv);
  std::vector<char*> own_environment;
  if (options.environment) own_environment = Pointers(*options.environment);
  char* const* envp = options.environment ? own_environment.data() : environ;
  pid_t pid = -1;
  const auto spawn = options.search_path ? posix_spawnp : posix_spawn;
  const int failed = spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp);
  if (failed != 0) {
    error = "cannot run " + options.argv[0] + ": " + std::strerror(failed);
    return -1;
  }
  if (!SetLimits(pid, options.limits, error)) {
    // A program that cannot be held to its limits does not run.
    kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

}  // namespace kestovar::board
