#pragma once
// A terminal for benchmarks of a node: it types "q" whenever it is read (a viewer leaves at its
// first page) and keeps nothing written to it, only the count of bytes.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "board/node/node_console.h"

namespace kestovar::bench {

class NullConsole : public board::NodeConsole {
 public:
  bool WaitReadable(std::chrono::microseconds) override { return true; }
  std::string ReadAvailable() override { return "q"; }
  void Write(std::string_view bytes) override { written_ += bytes.size(); }
  void Suspend() override {}
  void Resume() override {}
  std::size_t written() const { return written_; }

 private:
  std::size_t written_ = 0;
};

}  // namespace kestovar::bench
