#pragma once
// A spy's connection as the node's local console: the keys it sends come in, the node's screen
// goes out, and the size its terminal reports is the console's size. The node never waits on a
// spy: output the spy's socket cannot take at once is dropped, and so is what follows, until the
// socket has room again; then the spy's screen is drawn whole (the console reports its size
// anew, which makes the node draw everything).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "board/node/node_console.h"
#include "board/platform/owned_fd.h"

namespace kestovar::board {

class SpyConsole : public NodeConsole {
 public:
  // `socket`: the spy's connected SOCK_SEQPACKET socket, non-blocking, past its header.
  SpyConsole(OwnedFd socket, int columns, int rows)
      : socket_(std::move(socket)), size_{columns, rows} {}

  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::string ReadAvailable() override;
  void Write(std::string_view bytes) override;
  std::pair<int, int> Size() const override { return size_; }
  std::uint64_t size_reports() const override;
  bool AtEnd() const override { return at_end_; }
  // A spy's terminal is never handed to a program.
  void Suspend() override {}
  void Resume() override {}
  int ReadableFd() const override { return socket_.get(); }

 private:
  void Take(std::string_view record, std::string& keys);

  OwnedFd socket_;
  std::pair<int, int> size_;
  mutable std::uint64_t size_reports_ = 0;
  mutable bool behind_ = false;  // output was dropped: the spy's screen is not the node's
  bool at_end_ = false;
};

}  // namespace kestovar::board
