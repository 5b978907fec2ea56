/*
 * Adapts an owned Terminal to the NodeConsole interface: reading, writing, size and suspension go
 * straight to the Terminal, while the wait for input polls the descriptor itself.
 */
#pragma once
// The local console's terminal as a node's console.
#include <memory>

#include "board/node/node_console.h"
#include "board/terminal/terminal.h"

namespace kestovar::board {

class TerminalConsole : public NodeConsole {
 public:
  // Takes over the terminal but only borrows `in_fd`, which nothing here closes. Both must stand
  // for the same input, since WaitReadable polls the one and ReadAvailable reads the other.
  TerminalConsole(std::unique_ptr<Terminal> terminal, int in_fd)
      : terminal_(std::move(terminal)), in_fd_(in_fd) {}
  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::string ReadAvailable() override { return terminal_->ReadAvailable(); }
  void Write(std::string_view bytes) override { terminal_->Write(bytes); }
  bool AtEnd() const override { return terminal_->AtEnd(); }
  std::pair<int, int> Size() const override { return terminal_->Size(); }
  void Suspend() override { terminal_->Suspend(); }
  void Resume() override { terminal_->Resume(); }
  int TerminalFd() const override { return in_fd_; }
  int ReadableFd() const override { return in_fd_; }
  Terminal& terminal() { return *terminal_; }

 private:
  std::unique_ptr<Terminal> terminal_;
  int in_fd_;
};

}  // namespace kestovar::board
