#include "board/callers/login/password_entry.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "board/platform/posix_file.h"

namespace kestovar::board {
namespace {

constexpr const char* kTerminal = "/dev/tty";
constexpr std::string_view kAgainPrompt = "The password again: ";

// The terminal with echo off for as long as this lives, and the signals that would end the
// program held back meanwhile, so that the echo is on again before one of them does.
class HiddenInput {
 public:
  explicit HiddenInput(int tty) : tty_(tty) {
    sigemptyset(&held_);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&held_, signal_number);
    }
    sigprocmask(SIG_BLOCK, &held_, &mask_before_);
    signals_ = signalfd(-1, &held_, SFD_CLOEXEC);
    if (tcgetattr(tty_, &before_) != 0) return;
    termios hidden = before_;
    // The line is still edited by the terminal; only Enter's line break is shown.
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    hidden.c_lflag |= ECHONL | ICANON;
    hidden_ = tcsetattr(tty_, TCSAFLUSH, &hidden) == 0;
  }
  ~HiddenInput() { Restore(); }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  bool ok() const { return hidden_ && signals_ >= 0; }

  // One line; nullopt at the end of the input or on a signal (which is then let through).
  std::optional<Secret> ReadLine(std::string& error) {
    Secret line;
    std::array<char, 256> piece{};
    while (true) {
      std::array<pollfd, 2> watched{{{tty_, POLLIN, 0}, {signals_, POLLIN, 0}}};
      if (poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        error = std::string("cannot read the terminal: ") + std::strerror(errno);
        return std::nullopt;
      }
      if (watched[1].revents != 0) {
        WriteAll(tty_, "\n", 1);
        Restore();  // the held signal ends the program here, with the terminal as it was
        error = "interrupted";
        return std::nullopt;
      }
      const ssize_t got = read(tty_, piece.data(), piece.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error = "no password typed";
        explicit_bzero(piece.data(), piece.size());
        return std::nullopt;
      }
      line.text().append(piece.data(), static_cast<std::size_t>(got));
      explicit_bzero(piece.data(), piece.size());
      if (line.text().back() == '\n') {
        line.text().pop_back();
        return line;
      }
    }
  }

 private:
  void Restore() {
    if (hidden_) tcsetattr(tty_, TCSAFLUSH, &before_);
    hidden_ = false;
    if (signals_ >= 0) close(signals_);
    signals_ = -1;
    if (!restored_mask_) sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
    restored_mask_ = true;
  }

  int tty_;
  termios before_{};
  sigset_t held_{};
  sigset_t mask_before_{};
  int signals_ = -1;
  bool hidden_ = false;
  bool restored_mask_ = false;
};

// A line typed after `prompt` without echo. The echo goes off (and what was typed before is
// dropped) before the prompt is shown, so that nothing typed after it is lost or shown.
std::optional<Secret> ReadHidden(int tty, std::string_view prompt, std::string& error) {
  HiddenInput input(tty);
  if (!input.ok()) {
    error = std::string("cannot turn the terminal's echo off: ") + std::strerror(errno);
    return std::nullopt;
  }
  WriteAll(tty, prompt.data(), prompt.size());
  return input.ReadLine(error);
}

}  // namespace

std::optional<Secret> ReadNewPasswordFromTerminal(std::string_view prompt, std::string& error) {
  const int tty = open(kTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    error =
        "no terminal to read the password from (give --password-stdin to read it from "
        "standard input)";
    return std::nullopt;
  }
  auto first = ReadHidden(tty, prompt, error);
  std::optional<Secret> second;
  if (first) second = ReadHidden(tty, kAgainPrompt, error);
  close(tty);
  if (!second) return std::nullopt;
  if (first->text() != second->text()) {
    error = "the two passwords differ; nothing was changed";
    return std::nullopt;
  }
  return first;
}

std::optional<Secret> ReadPasswordLine(std::istream& in, std::string& error) {
  Secret line;
  line.text().reserve(256);
  if (!std::getline(in, line.text())) {
    error = "no password on standard input";
    return std::nullopt;
  }
  if (!line.text().empty() && line.text().back() == '\r') line.text().pop_back();
  return line;
}

}  // namespace kestovar::board
