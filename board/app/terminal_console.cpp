#include "board/app/terminal_console.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace kestovar::board {

// ppoll takes the wait in microseconds (the empty polls of the module's escape wait are a few
// tens of them) and ends it when a signal comes, so that the node sees a stop or a resize at
// once rather than at the end of the wait.
bool TerminalConsole::WaitReadable(std::chrono::microseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec wait{static_cast<time_t>(seconds.count()),
                      static_cast<long>((timeout - seconds).count()) * 1000};
  pollfd input{in_fd_, POLLIN, 0};
  return ppoll(&input, 1, &wait, nullptr) > 0;
}

}  // namespace kestovar::board
