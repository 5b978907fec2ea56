#include "board/callers/transfer/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/platform/launch.h"

namespace kestovar::board {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// A program's whole environment unless it is given one: where to find programs, a plain locale,
// and its folder as its home. Nothing else of the board's (a sysop's variables) reaches it.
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

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& words,
                                                const std::filesystem::path& directory,
                                                std::string& error,
                                                std::optional<std::vector<std::string>> environment,
                                                std::vector<ResourceLimit> limits) {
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
  LaunchOptions options;
  options.argv = words;
  options.search_path = true;
  options.directory = directory;
  // The program gets its three pipes and nothing else of the board's: no socket, no database.
  options.descriptors = {{STDIN_FILENO, in_read.get()},
                         {STDOUT_FILENO, out_write.get()},
                         {STDERR_FILENO, err_write.get()}};
  options.environment = environment ? std::move(environment) : CleanEnvironment(directory);
  options.limits = std::move(limits);
  // A group of its own, so that ending the transfer ends whatever the program started.
  const pid_t pid = Launch(options, error);
  if (pid < 0) return std::nullopt;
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
