#pragma once
// The terminal a node is shown on and read from, as the node sees it. The program gives the node
// the real terminal; tests give it a scripted one.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kestovar::board {

class NodeConsole {
 public:
  virtual ~NodeConsole() = default;
  // Waits at most `timeout` for input; true when some can be read. A zero timeout only looks.
  virtual bool WaitReadable(std::chrono::microseconds timeout) = 0;
  // The bytes that can be read now without waiting (possibly none).
  virtual std::string ReadAvailable() = 0;
  virtual void Write(std::string_view bytes) = 0;
  // Columns and rows of the terminal; {0, 0} when it cannot tell.
  virtual std::pair<int, int> Size() const { return {0, 0}; }
  // Counts the size reports the terminal made on its own (a caller's window-size changes), so
  // that the node notices a new size without a signal.
  virtual std::uint64_t size_reports() const { return 0; }
  // True once the terminal has hung up.
  virtual bool AtEnd() const { return false; }
  // True when the terminal shows what is typed itself (a telnet client the board was told not
  // to echo for, RFC 857): line input then echoes nothing.
  virtual bool EchoesTyping() const { return false; }
  // Hands the terminal to a child program in its ordinary mode, and takes it back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // The terminal's descriptor, whose foreground a child program gets; -1 for none.
  virtual int TerminalFd() const { return -1; }
  // A descriptor that polls readable when WaitReadable would find input, so that the node can
  // wait on all its channels at once; -1 for none (the node then looks at them in turn).
  virtual int ReadableFd() const { return -1; }
};

}  // namespace kestovar::board
