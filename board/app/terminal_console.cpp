#include "board/app/terminal_console.h"
#include "board/platform/kernel_time.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace kestovar::board {

// ppoll takes the wait in microseconds (the empty polls of the module's escape wait are a few
// tens of them) and ends it when a signal comes, so that the node sees a stop or a resize at
// once rather than at the end of the wait.
bool TerminalConsole::WaitReadable(std::chrono::microseconds timeout) {
  const timespec wait = AsTimespec(timeout);
  pollfd input{in_fd_, POLLIN, 0};
  return ppoll(&input, 1, &wait, nullptr) > 0;
}

}  // namespace kestovar::board
