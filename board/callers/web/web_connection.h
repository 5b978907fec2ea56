#pragma once
// A web caller's WebSocket as a node's console: the caller's bytes come in binary frames, the
// page's window sizes in text frames ("size COLUMNS ROWS"); the board's bytes go out in binary
// frames. Pings are answered; a close, a broken frame or a dropped socket end the call.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/web/web_files.h"
#include "board/callers/web/websocket_frames.h"

namespace kestovar::board {

class WebConnection : public CallerConnection {
 public:
  static constexpr std::chrono::seconds kWriteStall{30};

  // Takes over `socket` (closed with the connection); `early` holds bytes that came after the
  // opening handshake; `size` the page's terminal size from the socket's address.
  WebConnection(int socket, std::string early, std::pair<int, int> size);
  ~WebConnection() override;
  WebConnection(const WebConnection&) = delete;
  WebConnection& operator=(const WebConnection&) = delete;

  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::string ReadAvailable() override;
  void Write(std::string_view bytes) override;
  bool AtEnd() const override { return at_end_; }
  int ReadableFd() const override { return socket_; }
  std::pair<int, int> Size() const override { return size_; }
  std::uint64_t size_reports() const override { return size_reports_; }

  std::string_view Way() const override { return "web"; }
  // Nothing to ask: the page's terminal is an xterm that speaks ANSI and UTF-8, at the size the
  // page said.
  CallerGreeting Greet(const GreetingWaits& waits) override;
  // Binary frames carry every byte as it is: raw mode changes nothing.
  void SetRaw(bool on, std::string& early_data) override;
  bool raw() const override { return raw_; }
  std::optional<std::string> TerminalType() const override { return std::string(kTerminalType); }
  std::string PeerAddress() const override;
  // Sends a close frame and ends the connection.
  void HangUp() override;
  int socket() const { return socket_; }

  // Downloads go to the page as one-time links, handed to this call over `unix_socket`.
  void OfferFiles(const std::filesystem::path& unix_socket, int node);
  BrowserFiles* browser_files() override { return downloads_.get(); }
  // One of the page's own messages (a text frame).
  void TellPage(std::string_view text) { SendFrame(WebSocketOpcode::kText, text); }

  static constexpr std::string_view kTerminalType = "xterm-256color";

 private:
  std::string Take(std::string_view received);
  void OnPageMessage(std::string_view text);
  void SendFrame(WebSocketOpcode opcode, std::string_view payload);

  int socket_;
  bool at_end_ = false;
  bool closing_ = false;
  bool raw_ = false;
  bool upload_cancelled_ = false;  // the page's Cancel, since the last look
  std::string early_;
  WebSocketReader reader_;
  std::pair<int, int> size_;
  std::uint64_t size_reports_ = 0;
  std::unique_ptr<WebFiles> downloads_;
};

// "size 80 25" and the like: columns and rows from 10 x 4 to 500 x 300; nothing otherwise.
std::optional<std::pair<int, int>> ParseSizeMessage(std::string_view text);

}  // namespace kestovar::board
