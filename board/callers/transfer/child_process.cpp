#include "board/callers/transfer/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestovar::board {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The program's whole environment: where to find programs, a plain locale, and its folder as its
// home. Nothing else of the board's (a sysop's variables, a caller's NEW-ENVIRON never reach it).
std::vector<std::string> CleanEnvironment(const std::filesystem::path& directory) {
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path != nullptr && *path != '\0' ? path : kDefaultPath),
          "LC_ALL=C", "HOME=" + (directory.empty() ? std::string("/") : directory.string())};
}

// A pipe whose ends are closed on exec; the child's end is duplicated onto its standard stream.
bool MakePipe(OwnedFd& read_end, OwnedFd& write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end = OwnedFd(ends[0]);
  write_end = OwnedFd(ends[1]);
  return true;
}

// The program's standard input is a socket rather than a pipe: the board writes to it with
// MSG_NOSIGNAL, so that a program that ended early costs an error, not a SIGPIPE.
bool MakeInputSocket(OwnedFd& program_end, OwnedFd& board_end) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  program_end = OwnedFd(ends[0]);
  board_end = OwnedFd(ends[1]);
  return true;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Releases the spawn attributes and file actions however Start leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& words,
                                                const std::filesystem::path& directory,
                                                std::string& error) {
  if (words.empty()) {
    error = "no program named";
    return std::nullopt;
  }
  OwnedFd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!MakeInputSocket(in_read, in_write) || !MakePipe(out_read, out_write) ||
      !MakePipe(err_read, err_write)) {
    error = std::string("no pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
  // The program gets its three pipes and nothing else of the board's: no socket, no database.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
  // A group of its own, so that ending the transfer ends whatever the program started; the
  // board's ignored signals and blocked mask are not handed on.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment = CleanEnvironment(directory);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (failed != 0) {
    error = "cannot run " + words[0] + ": " + std::strerror(failed);
    return std::nullopt;
  }
  SetNonBlocking(in_write.get());
  SetNonBlocking(out_read.get());
  SetNonBlocking(err_read.get());
  return ChildProcess(pid, std::move(in_write), std::move(out_read), std::move(err_read));
}

ChildProcess::ChildProcess(pid_t pid, OwnedFd input, OwnedFd output, OwnedFd errors)
    : pid_(pid), input_(std::move(input)), output_(std::move(output)), errors_(std::move(errors)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      status_(other.status_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) KillAndReap();
}

bool ChildProcess::Ended() {
  if (pid_ < 0) return true;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got != pid_) return false;
  status_ = status;
  kill(-pid_, SIGKILL);  // what it left running in its group
  pid_ = -1;
  return true;
}

int ChildProcess::KillAndReap() {
  if (pid_ > 0) kill(-pid_, SIGKILL);
  return Reap();
}

int ChildProcess::Reap() {
  if (pid_ < 0) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  kill(-pid_, SIGKILL);
  pid_ = -1;
  return status_;
}

std::vector<std::string> CommandWords(const std::string& command) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = command.find_first_not_of(" \t", at)) != std::string::npos) {
    const std::size_t end = command.find_first_of(" \t", at);
    words.push_back(command.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace kestovar::board
