#pragma once
// The local console's terminal: raw input, the alternate screen, and the terminal put back as it
// was on every way out — the destructor, exit(), std::terminate, and the signals SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and the crash signals (restored from the handler, then the signal delivered
// again as before).
//
// Keys that would raise signals (Ctrl-C, Ctrl-Z, Ctrl-\) reach the board as keys: the terminal
// is in raw mode without ISIG, so the board decides what they do. A signal sent from outside
// still restores the terminal. Only one Terminal is open at a time.
#include <termios.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kestovar::board {

class Terminal {
 public:
  // Puts `in_fd` in raw mode and `out_fd` on the alternate screen. Nothing, and a message in
  // `error`, when either is not a terminal or a Terminal is open already.
  static std::unique_ptr<Terminal> Open(int in_fd, int out_fd, std::string* error);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Waits, without using the processor, until input is there (or its end), at most `timeout_ms`
  // milliseconds (a negative timeout waits as long as it takes). True when there is something
  // to read.
  bool WaitReadable(int timeout_ms);
  // The bytes that can be read now, without waiting; empty when there are none.
  std::string ReadAvailable();
  // True once the terminal has hung up (a read found the end of input).
  bool AtEnd() const { return at_end_; }
  // Writes all of `bytes` (waiting while the terminal is slow); nothing once a signal has put the
  // terminal back.
  void Write(std::string_view bytes);
  // Columns and rows of the terminal; {0, 0} when it cannot tell.
  std::pair<int, int> Size() const;

  // Gives the terminal back as it was for good and writes `last_words` on its ordinary screen
  // (even after a signal put it back): what the program leaves to be read once it has ended.
  void Leave(std::string_view last_words);

  // Gives the terminal back as it was (to run a shell in it), and takes it again. After Resume
  // the screen must be drawn anew.
  void Suspend();
  void Resume();

  // Puts the open terminal back at once; async-signal-safe, for a signal handler the board
  // installs after Open (the handlers installed by Open do this themselves).
  static void PutBackNow();

 private:
  Terminal(int in_fd, int out_fd, const termios& saved)
      : in_fd_(in_fd), out_fd_(out_fd), saved_(saved) {}
  bool EnterRaw(std::string* error);

  int in_fd_;
  int out_fd_;
  termios saved_;
  bool at_end_ = false;
  bool suspended_ = false;
  bool handlers_installed_ = false;
};

}  // namespace kestovar::board
