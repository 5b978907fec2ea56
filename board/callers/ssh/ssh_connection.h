#pragma once
// A caller's SSH shell channel as a caller's connection. Once the login and the shell request
// are through, a pump thread owns the libssh session: it moves the channel's data to and from a
// socket pair, whose board end is what the node reads and writes (so the node's waits see
// exactly the bytes there are), and takes the caller's window changes. SSH carries every byte
// as it is: raw mode needs nothing.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "board/callers/connection/caller_connection.h"

struct ssh_session_struct;
struct ssh_channel_struct;

namespace kestovar::board {

struct SshTerminal {
  std::optional<std::string> type;  // from the pty request
  WindowSize size;
};

class SshConnection : public CallerConnection {
 public:
  static constexpr std::chrono::seconds kWriteStall{30};
  // How long the end of the call waits for the board's last words to reach the caller.
  static constexpr std::chrono::seconds kLastWordsWait{2};

  // Takes over the session and its shell channel; `peer` as the logs show it.
  SshConnection(ssh_session_struct* session, ssh_channel_struct* channel, SshTerminal terminal,
                std::string peer);
  ~SshConnection() override;
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::string ReadAvailable() override;
  void Write(std::string_view bytes) override;
  bool AtEnd() const override { return at_end_; }
  int ReadableFd() const override { return board_end_; }
  std::pair<int, int> Size() const override { return {columns_.load(), rows_.load()}; }
  std::uint64_t size_reports() const override { return size_reports_.load(); }

  std::string_view Way() const override { return "ssh"; }
  // What the pty request said; no probe: an SSH client's terminal is an ANSI one.
  CallerGreeting Greet(const GreetingWaits& waits) override;
  void SetRaw(bool on, std::string&) override { raw_ = on; }
  bool raw() const override { return raw_; }
  std::optional<std::string> TerminalType() const override { return terminal_type_; }
  std::string PeerAddress() const override { return peer_; }
  void HangUp() override;

  // The caller's window changed (on the pump thread, from libssh's callback for the channel).
  void Resized(int columns, int rows);

 private:
  void Pump();

  ssh_session_struct* session_;
  ssh_channel_struct* channel_;
  std::optional<std::string> terminal_type_;
  std::string peer_;
  int board_end_ = -1;
  int pump_end_ = -1;
  bool at_end_ = false;
  bool raw_ = false;
  std::atomic<int> columns_;
  std::atomic<int> rows_;
  std::atomic<std::uint64_t> size_reports_{0};
  std::atomic<bool> pump_done_{false};
  std::thread pump_;
};

}  // namespace kestovar::board
