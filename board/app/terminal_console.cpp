#include "board/app/terminal_console.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace kestovar::board {

// Whole milliseconds go to the terminal's own wait; shorter waits (the empty polls of the
// module's escape wait) to ppoll, which takes them in microseconds.
bool TerminalConsole::WaitReadable(std::chrono::microseconds timeout) {
  if (timeout >= std::chrono::milliseconds(1) || timeout.count() == 0) {
    return terminal_->WaitReadable(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()));
  }
  pollfd input{in_fd_, POLLIN, 0};
  const timespec wait{0, static_cast<long>(timeout.count()) * 1000};
  const int ready = ppoll(&input, 1, &wait, nullptr);
  return ready > 0;
}

}  // namespace kestovar::board
