#include "board/callers/web/tls_connection.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "board/platform/socket_send.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kTlsHandshakeRecord = 0x16;
constexpr std::size_t kPiece = 16384;  // a TLS record's most
constexpr std::size_t kMostPlainHead = 8192;

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`; false when it passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd watched{fd, events, 0};
    const int ready = poll(&watched, 1, MillisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// The first byte the client sent, left in the socket; nothing when none came in time.
std::optional<unsigned char> FirstByte(int socket, Clock::time_point deadline) {
  unsigned char first = 0;
  while (WaitFor(socket, POLLIN, deadline)) {
    const ssize_t got = recv(socket, &first, 1, MSG_PEEK);
    if (got == 1) return first;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return std::nullopt;
  }
  return std::nullopt;
}

// A plain HTTP request's head (or as much of it as comes in time), then the plain answer.
void AnswerPlainRequest(int socket, Clock::time_point deadline) {
  std::string head;
  std::array<char, 2048> piece{};
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMostPlainHead &&
         WaitFor(socket, POLLIN, deadline)) {
    const ssize_t got = recv(socket, piece.data(), piece.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    head.append(piece.data(), static_cast<std::size_t>(got));
  }
  SendAll(socket, kPlainRequestAnswer, std::chrono::milliseconds(MillisecondsUntil(deadline)));
  shutdown(socket, SHUT_WR);
}

bool Handshake(SSL* session, int socket, Clock::time_point deadline) {
  for (;;) {
    const int done = SSL_accept(session);
    if (done == 1) return true;
    const int why = SSL_get_error(session, done);
    if (why == SSL_ERROR_WANT_READ) {
      if (!WaitFor(socket, POLLIN, deadline)) return false;
    } else if (why == SSL_ERROR_WANT_WRITE) {
      if (!WaitFor(socket, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
}

// Bytes both ways between the TLS session on `socket` and the board's end of the socket pair,
// `inner`, until the board is done with it (or either side is gone). Each way holds one piece at
// a time, so a side that does not read holds the other back.
class Relay {
 public:
  Relay(SSL* session, int socket, int inner) : session_(session), socket_(socket), inner_(inner) {}

  void Run() {
    while (!broken_) {
      socket_events_ = 0;
      inner_events_ = 0;
      progress_ = false;
      FromCaller();
      ToBoard();
      FromBoard();
      ToCaller();
      if (board_ended_ && to_caller_.empty()) break;
      if (board_ended_ && Clock::now() >= flush_deadline_) break;
      if (!progress_ && !broken_) Wait();
    }
    if (!broken_) SSL_shutdown(session_);  // the close notice, if the socket takes it
  }

 private:
  void FromCaller() {
    while (!caller_ended_ && to_board_.size() < kPiece) {
      const int got = SSL_read(session_, piece_.data(), static_cast<int>(piece_.size()));
      if (got > 0) {
        to_board_.append(piece_.data(), static_cast<std::size_t>(got));
        progress_ = true;
        continue;
      }
      const int why = SSL_get_error(session_, got);
      if (why == SSL_ERROR_WANT_READ) {
        socket_events_ |= POLLIN;
      } else if (why == SSL_ERROR_WANT_WRITE) {
        socket_events_ |= POLLOUT;
      } else {
        ERR_clear_error();
        caller_ended_ = true;  // its close notice, or the connection gone
        progress_ = true;
      }
      return;
    }
  }

  void ToBoard() {
    if (!to_board_.empty()) {
      const std::size_t before = to_board_.size();
      if (!SendSome(inner_, to_board_)) {
        broken_ = true;  // the board is gone
        return;
      }
      if (to_board_.size() < before) progress_ = true;
      if (!to_board_.empty()) inner_events_ |= POLLOUT;
    }
    if (caller_ended_ && to_board_.empty() && !inner_shut_) {
      shutdown(inner_, SHUT_WR);  // the board reads the end
      inner_shut_ = true;
    }
  }

  void FromBoard() {
    if (board_ended_ || !to_caller_.empty()) return;
    const ssize_t got = recv(inner_, piece_.data(), piece_.size(), MSG_DONTWAIT);
    if (got > 0) {
      to_caller_.assign(piece_.data(), static_cast<std::size_t>(got));
      progress_ = true;
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      inner_events_ |= POLLIN;
    } else {
      board_ended_ = true;
      flush_deadline_ = Clock::now() + kTlsFlushWait;
      progress_ = true;
    }
  }

  void ToCaller() {
    if (to_caller_.empty()) return;
    const int sent = SSL_write(session_, to_caller_.data(), static_cast<int>(to_caller_.size()));
    if (sent > 0) {
      to_caller_.erase(0, static_cast<std::size_t>(sent));
      progress_ = true;
      return;
    }
    const int why = SSL_get_error(session_, sent);
    if (why == SSL_ERROR_WANT_WRITE) {
      socket_events_ |= POLLOUT;
    } else if (why == SSL_ERROR_WANT_READ) {
      socket_events_ |= POLLIN;
    } else {
      ERR_clear_error();
      broken_ = true;  // the caller is gone: nothing more reaches it
    }
  }

  void Wait() {
    // A side waited on for nothing is left out: a closed socket would wake the poll at once.
    std::array<pollfd, 2> watched{pollfd{socket_events_ != 0 ? socket_ : -1, socket_events_, 0},
                                  pollfd{inner_events_ != 0 ? inner_ : -1, inner_events_, 0}};
    const int wait = board_ended_ ? MillisecondsUntil(flush_deadline_) : -1;
    if (poll(watched.data(), watched.size(), wait) < 0 && errno != EINTR) broken_ = true;
  }

  SSL* session_;
  int socket_;
  int inner_;
  std::array<char, kPiece> piece_{};  // what was just read, either way
  std::string to_board_;
  std::string to_caller_;
  short socket_events_ = 0;
  short inner_events_ = 0;
  bool progress_ = false;
  bool caller_ended_ = false;
  bool board_ended_ = false;
  bool inner_shut_ = false;
  bool broken_ = false;
  Clock::time_point flush_deadline_;
};

// The relay's thread takes no signals: the call's thread keeps them all, as without TLS. Not
// joinable when no thread could be had.
std::thread StartRelay(Relay& relay) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread thread;
  try {
    thread = std::thread([&relay] { relay.Run(); });
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

// `serve` on its end of a socket pair, the relay on the other, once the handshake is done.
int Relayed(SSL* session, int socket, const std::function<int(int)>& serve) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  Relay relay(session, socket, pair[0]);
  std::thread relaying = StartRelay(relay);
  if (!relaying.joinable()) {
    close(pair[0]);
    close(pair[1]);
    return 1;
  }
  struct stat given {};
  fstat(pair[1], &given);
  const int result = serve(pair[1]);
  // The web code may leave its end to the process's exit; the relay would wait for it.
  struct stat left {};
  if (fstat(pair[1], &left) == 0 && left.st_ino == given.st_ino && left.st_dev == given.st_dev) {
    close(pair[1]);
  }
  relaying.join();
  close(pair[0]);
  return result;
}

}  // namespace

int ServeTlsConnection(int socket, const TlsContext& tls, const std::function<int(int)>& serve,
                       std::chrono::milliseconds handshake_wait) {
  const auto deadline = Clock::now() + handshake_wait;
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
  const auto first = FirstByte(socket, deadline);
  if (first && *first != kTlsHandshakeRecord && std::isupper(*first) != 0) {
    AnswerPlainRequest(socket, deadline);
  }
  const std::unique_ptr<SSL, decltype(&SSL_free)> session(
      first == kTlsHandshakeRecord ? SSL_new(tls.get()) : nullptr, SSL_free);
  int result = 0;
  if (session && SSL_set_fd(session.get(), socket) == 1 &&
      Handshake(session.get(), socket, deadline)) {
    result = Relayed(session.get(), socket, serve);
  }
  ERR_clear_error();
  close(socket);
  return result;
}

}  // namespace kestovar::board
