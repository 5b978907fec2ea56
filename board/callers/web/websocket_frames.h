#pragma once
// WebSocket frames as the board's end speaks them: the caller's frames arrive masked, in pieces
// of any size, possibly fragmented; the board's go out unmasked and whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

enum class WebSocketOpcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

struct WebSocketMessage {
  WebSocketOpcode opcode = WebSocketOpcode::kBinary;  // a data message's first opcode
  std::string payload;
};

// A frame of the board's to the caller.
std::string WebSocketFrame(WebSocketOpcode opcode, std::string_view payload);

class WebSocketReader {
 public:
  // A caller's message longer than this ends the call (keys and window sizes are small).
  static constexpr std::size_t kMessageLimit = 65536;

  // Takes received bytes; whole messages (control frames included, as they come) pile up in
  // `messages`. False once the caller broke the protocol (then `error` says how).
  bool Receive(std::string_view bytes, std::vector<WebSocketMessage>& messages);
  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string why);
  bool TakeFrame(std::vector<WebSocketMessage>& messages, bool& progressed);

  std::string pending_;  // bytes of a frame not yet whole
  std::string message_;  // a fragmented data message so far
  WebSocketOpcode message_opcode_ = WebSocketOpcode::kBinary;
  bool in_message_ = false;
  std::string error_;
};

}  // namespace kestovar::board
