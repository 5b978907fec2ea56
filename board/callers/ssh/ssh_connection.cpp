#include "board/callers/ssh/ssh_connection.h"
#include "board/platform/kernel_time.h"
#include "board/platform/socket_send.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace kestovar::board {
namespace {

constexpr std::size_t kPiece = 32 * 1024;
// What the pump takes from the board at once for the caller: libssh cuts it into packets.
constexpr std::size_t kPumpPiece = 256 * 1024;
// The caller's bytes are read from the channel only while fewer than this wait for the board.
constexpr std::size_t kMostWaitingForBoard = 256 * 1024;
constexpr int kTickMilliseconds = 500;

}  // namespace

SshConnection::SshConnection(ssh_session_struct* session, ssh_channel_struct* channel,
                             SshTerminal terminal, std::string peer)
    : session_(session),
      channel_(channel),
      terminal_type_(std::move(terminal.type)),
      peer_(std::move(peer)),
      columns_(terminal.size.columns),
      rows_(terminal.size.rows) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    at_end_ = true;
    pump_done_ = true;
    return;
  }
  board_end_ = ends[0];
  pump_end_ = ends[1];
  fcntl(board_end_, F_SETFL, fcntl(board_end_, F_GETFL) | O_NONBLOCK);
  fcntl(pump_end_, F_SETFL, fcntl(pump_end_, F_GETFL) | O_NONBLOCK);
  pump_ = std::thread([this] { Pump(); });
}

SshConnection::~SshConnection() {
  HangUp();
  // The pump passes on what the board said last, then ends; one stuck writing to a caller who
  // reads nothing is woken by the end of the socket.
  const auto deadline = std::chrono::steady_clock::now() + kLastWordsWait;
  while (!pump_done_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!pump_done_ && session_ != nullptr) shutdown(ssh_get_fd(session_), SHUT_RDWR);
  if (pump_.joinable()) pump_.join();
  if (board_end_ >= 0) close(board_end_);
  if (pump_end_ >= 0) close(pump_end_);
  if (channel_ != nullptr) ssh_channel_free(channel_);
  if (session_ != nullptr) {
    ssh_disconnect(session_);
    ssh_free(session_);
  }
}

void SshConnection::Resized(int columns, int rows) {
  if (columns <= 0 || rows <= 0) return;
  columns_ = columns;
  rows_ = rows;
  ++size_reports_;
}

CallerGreeting SshConnection::Greet(const GreetingWaits&) {
  CallerGreeting greeting;
  greeting.terminal_type = terminal_type_;
  greeting.ansi = !(terminal_type_ && *terminal_type_ == "dumb");
  greeting.size = {columns_.load(), rows_.load()};
  return greeting;
}

bool SshConnection::WaitReadable(std::chrono::microseconds timeout) {
  if (at_end_) return true;
  pollfd watched{board_end_, POLLIN, 0};
  const timespec wait = AsTimespec(timeout);
  return ppoll(&watched, 1, &wait, nullptr) > 0;
}

std::string SshConnection::ReadAvailable() {
  std::string data;
  std::array<char, kPiece> piece;  // not zeroed: recv fills what is used of it
  // At most two pieces a call: what a flooding caller sends more waits in the socket pair (the
  // next poll finds it), so that it never grows the call's memory.
  while (!at_end_ && data.size() < 2 * kPiece) {
    const ssize_t got = recv(board_end_, piece.data(), piece.size(), 0);
    if (got > 0) {
      data.append(piece.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    at_end_ = true;  // the caller hung up, or the channel failed
  }
  return data;
}

void SshConnection::Write(std::string_view bytes) {
  if (!at_end_ && !SendAll(board_end_, bytes, kWriteStall)) at_end_ = true;
}

void SshConnection::HangUp() {
  if (board_end_ >= 0) shutdown(board_end_, SHUT_RDWR);
  at_end_ = true;
}

void SshConnection::Pump() {
  std::string to_board;
  std::vector<char> piece(kPumpPiece);
  bool caller_open = true;
  while (true) {
    bool more_waiting = false;
    if (caller_open && to_board.size() < kMostWaitingForBoard) {
      const int got = ssh_channel_read_nonblocking(channel_, piece.data(),
                                                   static_cast<std::uint32_t>(kPiece), 0);
      if (got > 0) {
        to_board.append(piece.data(), static_cast<std::size_t>(got));
        more_waiting = true;
      } else if (got == SSH_ERROR || ssh_channel_is_eof(channel_) ||
                 !ssh_channel_is_open(channel_)) {
        caller_open = false;
      }
    }
    if (!SendSome(pump_end_, to_board)) break;
    if (!caller_open && to_board.empty()) break;

    const ssize_t got = recv(pump_end_, piece.data(), piece.size(), MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    if (got > 0) {
      if (ssh_channel_write(channel_, piece.data(), static_cast<std::uint32_t>(got)) == SSH_ERROR)
        break;
      continue;
    }
    std::array<pollfd, 2> watched{
        {{ssh_get_fd(session_), POLLIN, 0}, {pump_end_, static_cast<short>(POLLIN), 0}}};
    if (!to_board.empty()) watched[1].events |= POLLOUT;
    if (!caller_open || to_board.size() >= kMostWaitingForBoard) watched[0].events = 0;
    poll(watched.data(), watched.size(), more_waiting ? 0 : kTickMilliseconds);
  }
  // The board's end sees the call end; the caller's client sees its channel close.
  shutdown(pump_end_, SHUT_RDWR);
  if (ssh_channel_is_open(channel_)) {
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
  }
  pump_done_ = true;
}

}  // namespace kestovar::board
