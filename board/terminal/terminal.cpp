#include "board/terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace kestovar::board {
namespace {

// Enters the alternate screen; leaves it with the colours reset and the cursor shown.
constexpr char kEnterScreen[] = "\x1b[?1049h";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr std::array<int, 9> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                         SIGBUS, SIGFPE,  SIGILL, SIGABRT};

// What a signal handler needs to put the terminal back. A signal handler can reach nothing but
// static storage, so this one record is process-wide; it is filled before `active` is set.
struct OpenTerminal {
  std::atomic<bool> active{false};     // the terminal is in raw mode and must be put back
  std::atomic<bool> signalled{false};  // a signal put the terminal back: draw no more
  bool open = false;                   // a Terminal object exists
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  std::array<struct sigaction, kSignals.size()> previous{};
  std::array<bool, kSignals.size()> installed{};
  std::terminate_handler previous_terminate = nullptr;
  bool exit_hook_registered = false;
};

OpenTerminal g_open_terminal;

// Puts the terminal back; async-signal-safe (write and tcsetattr only), and done once.
void RestoreNow() {
  if (!g_open_terminal.active.exchange(false)) return;
  [[maybe_unused]] const ssize_t written =
      write(g_open_terminal.out_fd, kLeaveScreen, sizeof kLeaveScreen - 1);
  tcsetattr(g_open_terminal.in_fd, TCSADRAIN, &g_open_terminal.saved);
}

// Restores the terminal, puts back the signal's previous disposition and raises it again: the
// signal is blocked while this runs, so it arrives, as before, once this returns.
void OnSignal(int signal_number) {
  const int saved_errno = errno;
  g_open_terminal.signalled = true;
  RestoreNow();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == signal_number && g_open_terminal.installed[i]) {
      sigaction(signal_number, &g_open_terminal.previous[i], nullptr);
      g_open_terminal.installed[i] = false;
    }
  }
  raise(signal_number);
  errno = saved_errno;
}

void OnTerminate() {
  RestoreNow();
  if (g_open_terminal.previous_terminate) g_open_terminal.previous_terminate();
  std::abort();
}

void OnExit() {
  RestoreNow();
}

// Installs the handlers, leaving alone any signal that was ignored (as under nohup).
void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction& previous = g_open_terminal.previous[i];
    sigaction(kSignals[i], nullptr, &previous);
    g_open_terminal.installed[i] = previous.sa_handler != SIG_IGN;
    if (g_open_terminal.installed[i]) sigaction(kSignals[i], &action, nullptr);
  }
  g_open_terminal.previous_terminate = std::set_terminate(OnTerminate);
  if (!g_open_terminal.exit_hook_registered) {
    g_open_terminal.exit_hook_registered = std::atexit(OnExit) == 0;
  }
}

void RemoveHandlers() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (g_open_terminal.installed[i]) sigaction(kSignals[i], &g_open_terminal.previous[i], nullptr);
    g_open_terminal.installed[i] = false;
  }
  std::set_terminate(g_open_terminal.previous_terminate);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd wait_out{fd, POLLOUT, 0};
      poll(&wait_out, 1, -1);
    } else if (!(written < 0 && errno == EINTR)) {
      return;  // the terminal is gone
    }
  }
}

// Raw input: bytes one by one as typed, no echo, no line editing, no signals from keys, CR kept
// as CR. Output processing stays on, so a stray message written elsewhere still ends its lines.
termios RawFrom(termios mode) {
  mode.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Open(int in_fd, int out_fd, std::string* error) {
  const auto fail = [error](const char* message) {
    if (error) *error = message;
    return nullptr;
  };
  if (!isatty(in_fd)) return fail("standard input is not a terminal");
  if (!isatty(out_fd)) return fail("standard output is not a terminal");
  if (g_open_terminal.open) return fail("the terminal is open already");
  termios saved{};
  if (tcgetattr(in_fd, &saved) != 0) return fail("cannot read the terminal's settings");
  std::unique_ptr<Terminal> terminal(new Terminal(in_fd, out_fd, saved));
  g_open_terminal.open = true;
  if (!terminal->EnterRaw(error)) {
    terminal->suspended_ = true;  // nothing to put back
    return nullptr;
  }
  InstallHandlers();
  terminal->handlers_installed_ = true;
  return terminal;
}

bool Terminal::EnterRaw(std::string* error) {
  const termios raw = RawFrom(saved_);
  if (tcsetattr(in_fd_, TCSADRAIN, &raw) != 0) {
    if (error) *error = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
    return false;
  }
  g_open_terminal.in_fd = in_fd_;
  g_open_terminal.out_fd = out_fd_;
  g_open_terminal.saved = saved_;
  g_open_terminal.signalled = false;
  g_open_terminal.active = true;
  WriteAll(out_fd_, kEnterScreen);
  return true;
}

Terminal::~Terminal() {
  if (!suspended_) RestoreNow();
  if (handlers_installed_) RemoveHandlers();
  g_open_terminal.open = false;
}

void Terminal::Leave(std::string_view last_words) {
  Suspend();
  WriteAll(out_fd_, last_words);
}

void Terminal::Suspend() {
  if (suspended_) return;
  RestoreNow();
  suspended_ = true;
}

void Terminal::Resume() {
  if (!suspended_) return;
  suspended_ = !EnterRaw(nullptr);
}

bool Terminal::WaitReadable(int timeout_ms) {
  pollfd wait_in{in_fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait_in, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

std::string Terminal::ReadAvailable() {
  std::string bytes;
  std::array<char, 4096> chunk{};
  while (WaitReadable(0)) {
    const ssize_t got = read(in_fd_, chunk.data(), chunk.size());
    if (got > 0) {
      bytes.append(chunk.data(), static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < chunk.size()) break;
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (errno == EAGAIN) break;
    } else {
      at_end_ = true;  // end of input, or the terminal hung up
      break;
    }
  }
  return bytes;
}

void Terminal::PutBackNow() {
  RestoreNow();
}

// Once a signal has put the terminal back, what the board still draws on its way out would land
// on the user's own screen: it is dropped.
void Terminal::Write(std::string_view bytes) {
  if (g_open_terminal.signalled) return;
  WriteAll(out_fd_, bytes);
}

std::pair<int, int> Terminal::Size() const {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_col, size.ws_row};
}

}  // namespace kestovar::board
