#pragma once
// A caller's telnet connection as a node's console: the socket, read and written through the
// telnet channel, so that the node sees only the caller's data bytes.
#include <chrono>
#include <string>
#include <string_view>

#include "board/callers/telnet/telnet_channel.h"
#include "board/node/node_console.h"

namespace kestovar::board {

class TelnetConnection : public NodeConsole {
 public:
  // How long a write may wait for a caller who reads nothing before the call counts as dropped.
  static constexpr std::chrono::seconds kWriteStall{30};

  // Takes over `socket` (closed with the connection).
  explicit TelnetConnection(int socket);
  ~TelnetConnection() override;
  TelnetConnection(const TelnetConnection&) = delete;
  TelnetConnection& operator=(const TelnetConnection&) = delete;

  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::string ReadAvailable() override;
  void Write(std::string_view bytes) override;
  bool AtEnd() const override { return at_end_; }
  int ReadableFd() const override { return socket_; }
  std::uint64_t size_reports() const override { return channel_.window_reports(); }
  // The window size the caller's terminal reported; {0, 0} before it did.
  std::pair<int, int> Size() const override {
    const auto& size = channel_.window_size();
    return size ? std::pair{size->columns, size->rows} : std::pair{0, 0};
  }
  // A caller's terminal is never handed to a program.
  void Suspend() override {}
  void Resume() override {}

  TelnetChannel& channel() { return channel_; }
  int socket() const { return socket_; }

 private:
  void WriteRaw(std::string_view bytes);

  int socket_;
  bool at_end_ = false;
  TelnetChannel channel_;
};

}  // namespace kestovar::board
