#pragma once
// A caller's telnet connection: the socket, read and written through the telnet channel, so that
// the node sees only the caller's data bytes.
#include <chrono>
#include <string>
#include <string_view>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/telnet/telnet_channel.h"

namespace kestovar::board {

class TelnetConnection : public CallerConnection {
 public:
  // How long a write may wait for a caller who reads nothing before the call counts as dropped.
  static constexpr std::chrono::seconds kWriteStall{30};
  // How long the caller has to answer the BINARY request; raw mode starts anyway after it.
  static constexpr std::chrono::milliseconds kBinaryAnswerWait{2000};

  // Takes over `socket` (closed with the connection).
  explicit TelnetConnection(int socket);
  ~TelnetConnection() override;
  TelnetConnection(const TelnetConnection&) = delete;
  TelnetConnection& operator=(const TelnetConnection&) = delete;

  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::string ReadAvailable() override;
  void Write(std::string_view bytes) override;
  bool AtEnd() const override { return at_end_; }
  bool EchoesTyping() const override { return channel_.echo_refused(); }
  int ReadableFd() const override { return socket_; }
  std::uint64_t size_reports() const override { return channel_.window_reports(); }
  // The window size the caller's terminal reported; {0, 0} before it did.
  std::pair<int, int> Size() const override {
    const auto& size = channel_.window_size();
    return size ? std::pair{size->columns, size->rows} : std::pair{0, 0};
  }

  std::string_view Way() const override { return "telnet"; }
  // The board's offers, the terminal type and the character-set probe (caller_greeting.h).
  CallerGreeting Greet(const GreetingWaits& waits) override;
  // Raw data mode, with BINARY asked for both ways unless the caller agreed to it already; off,
  // BINARY is given up again when raw mode asked for it.
  void SetRaw(bool on, std::string& early_data) override;
  bool raw() const override { return channel_.raw_data(); }
  std::optional<std::string> TerminalType() const override { return channel_.terminal_type(); }
  std::string PeerAddress() const override;
  void HangUp() override;

  TelnetChannel& channel() { return channel_; }
  int socket() const { return socket_; }

 private:
  void WriteRaw(std::string_view bytes);

  int socket_;
  bool at_end_ = false;
  bool asked_binary_ = false;  // raw mode asked for BINARY, to be given up after
  TelnetChannel channel_;
};

}  // namespace kestovar::board
