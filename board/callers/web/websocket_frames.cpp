/*
 * Builds outgoing frames in one piece and takes incoming ones out of a byte stream. Receive
 * appends to pending_ and calls TakeFrame until no whole frame is left; TakeFrame passes control
 * frames straight on and gathers data fragments in message_ until the final one. The first error
 * sticks: later Receive calls return false at once.
 */
#include "board/callers/web/websocket_frames.h"

namespace kestovar::board {
namespace {

bool IsControl(std::uint8_t opcode) {
  return (opcode & 0x8) != 0;
}

bool IsKnown(std::uint8_t opcode) {
  return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

}  // namespace

std::string WebSocketFrame(WebSocketOpcode opcode, std::string_view payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  const std::uint64_t length = payload.size();
  // Up to 125 the length byte holds the size itself; 126 and 127 announce 2 or 8 bytes of it, high
  // byte first. A payload of 300 gives 126, 0x01, 0x2C.
  if (length < 126) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>(length >> shift));
  }
  frame.append(payload);
  return frame;
}

bool WebSocketReader::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool WebSocketReader::Receive(std::string_view bytes, std::vector<WebSocketMessage>& messages) {
  if (!error_.empty()) return false;
  pending_.append(bytes);
  for (bool progressed = true; progressed;) {
    progressed = false;
    if (!TakeFrame(messages, progressed)) return false;
  }
  return true;
}

bool WebSocketReader::TakeFrame(std::vector<WebSocketMessage>& messages, bool& progressed) {
  // True without progress means wait: nothing is consumed, and the header is parsed afresh once
  // more bytes arrive.
  if (pending_.size() < 2) return true;
  const auto first = static_cast<std::uint8_t>(pending_[0]);
  const auto second = static_cast<std::uint8_t>(pending_[1]);
  const bool fin = (first & 0x80) != 0;
  const std::uint8_t opcode = first & 0x0F;
  if ((first & 0x70) != 0) return Fail("reserved bits set");
  if (!IsKnown(opcode)) return Fail("unknown opcode");
  if ((second & 0x80) == 0) return Fail("an unmasked frame from the caller");
  std::uint64_t length = second & 0x7F;
  std::size_t header = 2;
  if (length == 126 || length == 127) {
    const std::size_t digits = length == 126 ? 2 : 8;
    if (pending_.size() < header + digits) return true;
    length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      length = length << 8 | static_cast<std::uint8_t>(pending_[header + i]);
    }
    header += digits;
  }
  if (IsControl(opcode) && (!fin || length > 125))
    return Fail("a fragmented or long control frame");
  // Tested before the payload has arrived, so an announced huge length is never buffered. The
  // first test also keeps the sum from wrapping.
  if (length > kMessageLimit || message_.size() + length > kMessageLimit) {
    return Fail("a message over the limit");
  }
  if (pending_.size() < header + 4 + length) return true;
  const std::string_view mask(pending_.data() + header, 4);
  std::string payload = pending_.substr(header + 4, static_cast<std::size_t>(length));
  // `mask` is a view into pending_, so unmasking must come before the erase.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
  pending_.erase(0, header + 4 + static_cast<std::size_t>(length));
  progressed = true;

  // A control frame may come between fragments; message_ and in_message_ stay untouched.
  if (IsControl(opcode)) {
    messages.push_back({static_cast<WebSocketOpcode>(opcode), std::move(payload)});
    return true;
  }
  const bool continuation = opcode == 0;
  // Refuses both a continuation with no message open and a new data opcode while one is.
  if (continuation != in_message_) return Fail("a continuation out of place");
  if (!continuation) message_opcode_ = static_cast<WebSocketOpcode>(opcode);
  message_ += payload;
  in_message_ = !fin;
  if (fin) {
    messages.push_back({message_opcode_, std::move(message_)});
    message_.clear();
  }
  return true;
}

}  // namespace kestovar::board
