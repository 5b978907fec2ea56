#pragma once
// A spy's connection as the node's local console: the keys it sends come in, the node's screen
// goes out, and the size its terminal reports is the console's size. A spy that reads nothing
// for kWriteStall is taken for gone, so that it can never hold up the caller's session.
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
  static constexpr std::chrono::seconds kWriteStall{5};

  // `socket`: the spy's connected SOCK_SEQPACKET socket, non-blocking, past its header.
  SpyConsole(OwnedFd socket, int columns, int rows)
      : socket_(std::move(socket)), size_{columns, rows} {}

  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::string ReadAvailable() override;
  void Write(std::string_view bytes) override;
  std::pair<int, int> Size() const override { return size_; }
  std::uint64_t size_reports() const override { return size_reports_; }
  bool AtEnd() const override { return at_end_; }
  // A spy's terminal is never handed to a program.
  void Suspend() override {}
  void Resume() override {}
  int ReadableFd() const override { return socket_.get(); }

 private:
  void Take(std::string_view record, std::string& keys);

  OwnedFd socket_;
  std::pair<int, int> size_;
  std::uint64_t size_reports_ = 0;
  bool at_end_ = false;
};

}  // namespace kestovar::board
