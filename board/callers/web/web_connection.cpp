/*
 * Carries a call over WebSocket frames on a non-blocking socket. ReadAvailable passes received
 * bytes to Take, which returns binary payloads as the caller's input and deals with text, ping and
 * close messages on the way. New sizes and upload cancels therefore show only after a read.
 * Everything sent goes through SendFrame. `at_end_` joins both directions: once set it stays set,
 * and reading and sending stop.
 */
#include "board/callers/web/web_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

#include "board/callers/connection/socket_peer.h"
#include "board/platform/kernel_time.h"
#include "board/platform/socket_send.h"

namespace kestovar::board {
namespace {

constexpr std::size_t kReadPiece = 4096;
// The most one ReadAvailable takes off the socket; a caller who sends more waits in the socket
// (the next poll finds the rest), so that a flood never grows the call's memory.
constexpr std::size_t kReadLimit = 16 * kReadPiece;

// The number must fill the whole text: "80" passes, while "", "80x" and "+80" do not.
std::optional<int> NumberIn(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// "size 132 43" gives 132 and 43; "size 80 25 1" gives nothing, because "25 1" is not a number.
std::optional<std::pair<int, int>> ParseSizeMessage(std::string_view text) {
  if (text.substr(0, 5) != "size ") return std::nullopt;
  text.remove_prefix(5);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto columns = NumberIn(text.substr(0, space), 10, 500);
  const auto rows = NumberIn(text.substr(space + 1), 4, 300);
  if (!columns || !rows) return std::nullopt;
  return std::pair{*columns, *rows};
}

WebConnection::WebConnection(int socket, std::string early, std::pair<int, int> size)
    : socket_(socket), early_(std::move(early)), size_(std::move(size)) {
  fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
}

WebConnection::~WebConnection() {
  close(socket_);
}

bool WebConnection::WaitReadable(std::chrono::microseconds timeout) {
  // Early bytes have already left the socket, so ppoll would not report them. The end counts as
  // readable so that the caller does not wait for it.
  if (at_end_ || !early_.empty()) return true;
  pollfd watched{socket_, POLLIN, 0};
  const timespec wait = AsTimespec(timeout);
  // A signal that interrupts the wait gives -1 and looks like a timeout.
  return ppoll(&watched, 1, &wait, nullptr) > 0;
}

std::string WebConnection::ReadAvailable() {
  // Early bytes go to the reader once and before any from the socket, as frames may run across the
  // two.
  std::string data = Take(std::exchange(early_, {}));
  std::array<char, kReadPiece> piece{};
  // `taken` counts raw bytes, framing included, and is checked before each piece, so a call may
  // pass 65,536 by less than one piece.
  for (std::size_t taken = 0; !at_end_ && taken < kReadLimit;) {
    const ssize_t got = recv(socket_, piece.data(), piece.size(), 0);
    if (got > 0) {
      data += Take({piece.data(), static_cast<std::size_t>(got)});
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Reached when the peer has closed (0) or on a real error; what was gathered before is still
    // returned.
    at_end_ = true;
  }
  return data;
}

std::string WebConnection::Take(std::string_view received) {
  std::vector<WebSocketMessage> messages;
  const bool whole = reader_.Receive(received, messages);
  std::string data;
  for (const WebSocketMessage& message : messages) {
    switch (message.opcode) {
      case WebSocketOpcode::kBinary:
        data += message.payload;
        break;
      case WebSocketOpcode::kText:
        OnPageMessage(message.payload);
        break;
      case WebSocketOpcode::kPing:
        SendFrame(WebSocketOpcode::kPong, message.payload);
        break;
      case WebSocketOpcode::kClose:
        HangUp();
        break;
      default:
        break;
    }
  }
  // Comes after the loop, so that messages the reader did deliver are handled, and pings answered,
  // before the close.
  if (!whole) HangUp();
  return data;
}

void WebConnection::OnPageMessage(std::string_view text) {
  if (text == "upload-cancel") upload_cancelled_ = true;
  // Only a real change counts: "size 80 25" at 80 x 25 leaves `size_reports_` as it was.
  if (const auto size = ParseSizeMessage(text); size && *size != size_) {
    size_ = *size;
    ++size_reports_;
  }
}

CallerGreeting WebConnection::Greet(const GreetingWaits&) {
  CallerGreeting greeting;
  greeting.terminal_type = std::string(kTerminalType);
  greeting.probe_found_utf8 = true;
  greeting.ansi = true;
  greeting.utf8_only = true;
  greeting.size = {size_.first, size_.second};
  return greeting;
}

void WebConnection::SetRaw(bool on, std::string&) {
  raw_ = on;
}

void WebConnection::OfferFiles(const std::filesystem::path& unix_socket, int node) {
  // While an upload waits, the caller's keys are read for Esc alone.
  const auto cancelled = [this] {
    // Must run before the flag is looked at, since reading is what sets it. Keys other than Esc
    // that arrive here are dropped.
    const bool escape = ReadAvailable().find('\x1b') != std::string::npos;
    // The exchange stands first so that the flag is cleared even when Esc came too; otherwise it
    // would cancel the next upload.
    return std::exchange(upload_cancelled_, false) || escape || at_end_;
  };
  downloads_ = std::make_unique<WebFiles>(
      unix_socket, node, [this](std::string_view text) { TellPage(text); }, cancelled, socket_);
}

std::string WebConnection::PeerAddress() const {
  return SocketPeerAddress(socket_);
}

void WebConnection::Write(std::string_view bytes) {
  if (!bytes.empty()) SendFrame(WebSocketOpcode::kBinary, bytes);
}

void WebConnection::HangUp() {
  // Sent before `at_end_` is set, because SendFrame drops everything afterwards. A second HangUp
  // sends nothing.
  if (!closing_ && !at_end_) SendFrame(WebSocketOpcode::kClose, "\x03\xE8");  // 1000: normal
  closing_ = true;
  at_end_ = true;
}

void WebConnection::SendFrame(WebSocketOpcode opcode, std::string_view payload) {
  const std::string frame = WebSocketFrame(opcode, payload);
  // A failed send may have left part of a frame on the wire, after which the page could not make
  // out another, so the connection ends.
  if (!at_end_ && !SendAll(socket_, frame, kWriteStall)) at_end_ = true;
}

}  // namespace kestovar::board
