#pragma once
// A program run as a child in a process group of its own, with its standard input, output and
// error on pipes held by the board. No shell is involved: the words are the program's arguments.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/platform/launch.h"
#include "board/platform/owned_fd.h"

namespace kestovar::board {

class ChildProcess {
 public:
  // Starts `words` (the program, found on PATH, then its arguments) in `directory` (the board's
  // own when empty), with `environment` ("NAME=value" each; when nullopt a small clean one:
  // PATH, LC_ALL=C and HOME, the directory) and `limits`. On failure, nullopt and `error` says why.
  static std::optional<ChildProcess> Start(
      const std::vector<std::string>& words, const std::filesystem::path& directory,
      std::string& error, std::optional<std::vector<std::string>> environment = std::nullopt,
      std::vector<ResourceLimit> limits = {});
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;

  // The program's standard input (a socket: write with send and MSG_NOSIGNAL), output, errors.
  int input() const { return input_.get(); }
  int output() const { return output_.get(); }
  int errors() const { return errors_.get(); }
  void CloseInput() { input_.Reset(); }
  void CloseOutput() { output_.Reset(); }
  void CloseErrors() { errors_.Reset(); }

  // True once the child ended (then status() is waitpid's). Does not wait.
  bool Ended();
  int status() const { return status_; }
  // Kills the whole process group and reaps the child. Returns waitpid's status.
  int KillAndReap();
  // Waits for the child to end, then ends the rest of its group. Returns waitpid's status.
  int Reap();

 private:
  ChildProcess(pid_t pid, OwnedFd input, OwnedFd output, OwnedFd errors);

  pid_t pid_ = -1;  // also the process group's number; -1 once reaped
  int status_ = 0;
  OwnedFd input_, output_, errors_;
};

// The words of a command line split at spaces and tabs (no quoting: a setting names a program and
// its options, never a file).
std::vector<std::string> CommandWords(const std::string& command);

}  // namespace kestovar::board
