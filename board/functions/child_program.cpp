#include "board/functions/child_program.h"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "board/platform/launch.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

// How often the wait looks at the child and at the stop flag.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Makes `group` the terminal's foreground group. SIGTTOU is held meanwhile: a process outside
// the foreground group would otherwise be stopped by asking.
void GiveTerminal(int terminal_fd, pid_t group) {
  if (terminal_fd < 0) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(terminal_fd, group);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// True once the child has ended (it stays a zombie until reaped, so its group id stays its own).
// A child stopped from the keyboard (Ctrl-Z) is no job of a shell here: it is let go on.
bool HasEnded(pid_t child) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;
  }
  if (info.si_pid != child) return false;
  if (info.si_code != CLD_STOPPED) return true;
  waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOHANG);
  kill(-child, SIGCONT);
  return false;
}

// Waits for the child; after a stop, passes the signal on to its group, and kills the group when
// it has not ended within the grace time.
int WaitForChild(pid_t child, const ChildProgram& program) {
  bool passed_on = false;
  bool killed = false;
  Clock::time_point kill_at{};
  while (!HasEnded(child)) {
    const int stop = program.stop != nullptr ? *program.stop : 0;
    if (stop != 0 && !passed_on) {
      kill(-child, stop);
      passed_on = true;
      kill_at = Clock::now() + program.grace;
    }
    if (passed_on && !killed && Clock::now() >= kill_at) {
      kill(-child, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // What is left of the group goes with the session.
  if (passed_on) kill(-child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int RunChildProgram(const ChildProgram& program) {
  // The terminal is handed over only by a board in its foreground, and given back to the group
  // that had it.
  const pid_t foreground = program.terminal_fd >= 0 ? tcgetpgrp(program.terminal_fd) : -1;
  const int terminal_fd = foreground >= 0 && foreground == getpgrp() ? program.terminal_fd : -1;
  LaunchOptions options;
  options.argv = program.argv;
  options.terminal_fd = terminal_fd;
  std::string error;
  const pid_t child = Launch(options, error);
  if (child < 0) return -1;
  const int status = WaitForChild(child, program);
  GiveTerminal(terminal_fd, foreground);
  return status;
}

}  // namespace kestovar::board
