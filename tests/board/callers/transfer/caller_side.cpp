/*
 * Runs a real program as the caller's end of a transfer, with a thread of its own relaying between
 * that program and the board's socket. The loop in Run passes the board's bytes through FromBoard
 * and the program's through ToBoard, until the program closes its output, the board hangs up or
 * the drop limit is reached. The exit status and end time are written by that thread without a
 * lock, so read them only after Finish has joined it.
 */
#include "tests/board/callers/transfer/caller_side.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace kestovar::testing {
namespace {

constexpr std::uint8_t kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kSb = 250,
                       kSe = 240, kBinary = 0;
// Looked at before a read, so the backlog can pass it by one piece: just under 262144 bytes plus
// up to 65536 more.
constexpr std::size_t kMostWaiting = 256 * 1024;

std::string ToBoard(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    out.push_back(c);
    // The cast is needed where char is signed: there the byte FFh is -1 and would not equal 255.
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
  }
  return out;
}

// Returns once everything is sent or an error other than a full buffer or an interruption occurs.
// The result of poll is not looked at, as send is tried anyway and its errno decides. MSG_NOSIGNAL
// makes a closed peer an error instead of a SIGPIPE.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd watched{fd, POLLOUT, 0};
    poll(&watched, 1, 1000);
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
  return true;
}

}  // namespace

CallerSide::CallerSide(int socket, std::vector<std::string> words, std::filesystem::path directory,
                       std::uint64_t drop_after)
    : socket_(socket), drop_after_(drop_after) {
  // Started in the body, not in the initialiser list, because members declared after thread_ must
  // have their first values before Run uses them. The words and the directory move into the lambda
  // to outlive this constructor.
  thread_ = std::thread([this, words = std::move(words), directory = std::move(directory)] {
    Run(words, directory);
  });
}

CallerSide::~CallerSide() {
  // Joins first, since Run uses the socket until it ends and a std::thread may not be destroyed
  // while joinable. The socket is -1 if Run has closed it already.
  Finish();
  if (socket_ >= 0) close(socket_);
}

int CallerSide::Finish() {
  if (thread_.joinable()) thread_.join();
  return status_;
}

// The data among the board's bytes; the replies to its negotiations go into replies_.
std::string CallerSide::FromBoard(std::string_view bytes) {
  std::string data;
  data.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kData: {
        // The data up to the next IAC in one piece, as a real client would take it.
        const std::size_t end = std::min(bytes.find(static_cast<char>(kIac), at), bytes.size());
        // Leaves at on the IAC, which the loop's ++at then steps over. For a b FFh FFh c, "ab" is
        // taken at once, the second FFh adds one FFh, and c is data again.
        data.append(bytes.substr(at, end - at));
        at = end;
        if (at < bytes.size()) state_ = State::kIac;
        break;
      }
      case State::kIac:
        state_ = State::kData;
        if (byte == kIac) data.push_back(c);
        // WILL to DONT are 251 to 254 without a gap; SB lies just below and IAC just above, so
        // neither is caught here.
        if (byte >= kWill && byte <= kDont) {
          command_ = byte;
          state_ = State::kOption;
        }
        if (byte == kSb) state_ = State::kSub;
        break;
      case State::kOption: {
        state_ = State::kData;
        const bool binary = byte == kBinary;
        if (binary && (command_ == kWill || command_ == kDo)) ++binary_requests_;
        // Asked to do or let do: yes for BINARY, no for anything else; a stop is agreed to.
        std::uint8_t reply = 0;
        if (command_ == kWill) reply = binary ? kDo : kDont;
        if (command_ == kDo) reply = binary ? kWill : kWont;
        if (command_ == kWont) reply = kDont;
        if (command_ == kDont) reply = kWont;
        replies_ += std::string{static_cast<char>(kIac), static_cast<char>(reply), c};
        break;
      }
      case State::kSub:
        if (byte == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // Anything but SE goes back into the subnegotiation, so a doubled FFh inside it does not
        // end it.
        state_ = byte == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return data;
}

void CallerSide::Run(const std::vector<std::string>& words,
                     const std::filesystem::path& directory) {
  std::string error;
  auto child = board::ChildProcess::Start(words, directory, error);
  if (!child) return;
  std::string to_program;
  std::uint64_t relayed = 0;
  std::array<char, 65536> piece{};
  bool output_open = true;
  while (output_open) {
    // Taken off the socket only while little waits for the program, as a client would.
    const short from_board = to_program.size() < kMostWaiting ? POLLIN : 0;
    std::vector<pollfd> watched{
        {socket_, from_board, 0}, {child->output(), POLLIN, 0}, {child->errors(), POLLIN, 0}};
    // Watched only with something to write: an idle input is nearly always writable, and poll
    // would return at once each time round.
    if (!to_program.empty()) watched.push_back({child->input(), POLLOUT, 0});
    poll(watched.data(), watched.size(), 100);
    // Any event counts, not just POLLIN, because a hang-up is reported even while reading is
    // paused.
    if (watched[0].revents != 0) {
      const ssize_t got = recv(socket_, piece.data(), piece.size(), MSG_DONTWAIT);
      if (got == 0) {  // the board hung up: so does the caller's program
        child->KillAndReap();
        return;
      }
      if (got > 0) {
        // Counts bytes as they were read: the board's with their telnet commands, the program's
        // before doubling.
        relayed += static_cast<std::uint64_t>(got);
        to_program += FromBoard({piece.data(), static_cast<std::size_t>(got)});
        SendAll(socket_, replies_);
        replies_.clear();
      }
    }
    if (watched[1].revents != 0) {
      const ssize_t got = read(child->output(), piece.data(), piece.size());
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) output_open = false;
      if (got > 0) {
        relayed += static_cast<std::uint64_t>(got);
        SendAll(socket_, ToBoard({piece.data(), static_cast<std::size_t>(got)}));
      }
    }
    // Read and thrown away, so the program does not block on a full pipe of messages.
    if (watched[2].revents != 0) (void)read(child->errors(), piece.data(), piece.size());
    if (!to_program.empty()) {
      const ssize_t put =
          send(child->input(), to_program.data(), to_program.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) to_program.erase(0, static_cast<std::size_t>(put));
    }
    if (drop_after_ > 0 && relayed >= drop_after_) {
      close(socket_);
      // Keeps the destructor from closing this number again, which may belong to another file by
      // then.
      socket_ = -1;
      child->KillAndReap();
      return;
    }
  }
  const int status = child->Reap();
  ended_at_ = std::chrono::steady_clock::now();
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestovar::testing
