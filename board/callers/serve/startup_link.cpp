/*
 * Carries fixed-size requests from a call to its server and brings back one number, sometimes with
 * a descriptor. The call's methods all go through Ask, which sends and then blocks until an
 * answer, a failure or the end of its patience. The server's two functions do not block, so a
 * silent or slow call cannot hold it up.
 */
#include "board/callers/serve/startup_link.h"
#include "board/platform/descriptor_passing.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestovar::board {
namespace {

constexpr std::size_t kMessageSize = 5;  // the kind, then a little-endian 32-bit number

void Put(std::uint8_t* message, std::uint8_t kind, std::uint32_t value) {
  message[0] = kind;
  // The lowest byte goes first whatever the machine's own order: 1500 (0x5DC) travels as DC 05 00
  // 00.
  for (int i = 0; i < 4; ++i) message[1 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get(const std::uint8_t* message) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(message[1 + i]) << (8 * i);
  return value;
}

bool Send(int socket, std::uint8_t kind, std::uint32_t value) {
  std::uint8_t message[kMessageSize];
  Put(message, kind, value);
  ssize_t sent;
  do {
    // A full queue or a closed peer comes back as a failed send, neither blocking nor raising
    // SIGPIPE.
    sent = send(socket, message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof message);
}

}  // namespace

StartupLink::~StartupLink() {
  if (socket_ >= 0) close(socket_);
  if (held_ >= 0) close(held_);
}

std::optional<std::uint32_t> StartupLink::Ask(StartupRequest request) {
  if (socket_ < 0 || !Send(socket_, static_cast<std::uint8_t>(request.ask), request.value)) {
    return std::nullopt;
  }
  pollfd watched{socket_, POLLIN, 0};
  const int patience = static_cast<int>(std::chrono::milliseconds(kPatience).count());
  int ready;
  do {
    ready = poll(&watched, 1, patience);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return std::nullopt;
  std::uint8_t answer[kMessageSize];
  const ReceivedMessage received = ReceiveWithDescriptor(socket_, answer, sizeof answer);
  if (received.size != static_cast<ssize_t>(sizeof answer)) {
    // A descriptor can arrive even with a message of the wrong size, and would leak if not closed
    // here.
    if (received.fd >= 0) close(received.fd);
    return std::nullopt;
  }
  if (received.fd >= 0) {
    if (held_ >= 0) close(held_);
    held_ = received.fd;
  }
  return Get(answer);
}

std::chrono::milliseconds StartupLink::WrongTry(std::chrono::milliseconds least) {
  const auto wait = Ask({StartupAsk::kWrongTry, static_cast<std::uint32_t>(least.count())});
  // The server can lengthen the wait but not shorten it: with a least of 2000, an answer of 5000
  // gives 5000, and 500 or no answer gives 2000.
  return wait ? std::max(least, std::chrono::milliseconds(*wait)) : least;
}

bool StartupLink::MayRegister() {
  // Only a link made without a server allows this by itself; when a server is expected but does
  // not answer, the result is a refusal.
  if (socket_ < 0) return true;
  return Ask({StartupAsk::kRegister, 0}).value_or(0) != 0;
}

std::optional<int> StartupLink::TakeNode() {
  const auto node = Ask({StartupAsk::kNode, 0});
  if (!node || *node == 0) return std::nullopt;
  return static_cast<int>(*node);
}

bool StartupLink::StartCall() {
  return Ask({StartupAsk::kStart, 0}).value_or(0) != 0;
}

std::optional<StartupRequest> ReadStartupRequest(int socket) {
  std::uint8_t message[kMessageSize];
  if (recv(socket, message, sizeof message, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof message)) {
    return std::nullopt;
  }
  const auto ask = static_cast<StartupAsk>(message[0]);
  // The cast accepts any byte, so the value is checked against the known requests before it is
  // passed on.
  if (ask != StartupAsk::kWrongTry && ask != StartupAsk::kRegister && ask != StartupAsk::kNode &&
      ask != StartupAsk::kStart) {
    return std::nullopt;
  }
  return StartupRequest{ask, Get(message)};
}

void AnswerStartup(int socket, std::uint32_t answer, int pass) {
  if (pass < 0) {
    Send(socket, 'A', answer);
    return;
  }
  std::uint8_t body[kMessageSize];
  Put(body, 'A', answer);
  SendWithDescriptor(socket, body, sizeof body, pass, MSG_DONTWAIT);
}

}  // namespace kestovar::board
