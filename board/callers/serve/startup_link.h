#pragma once
// The line between a call that has not logged in yet and the server that started it: the call
// asks, the server answers (it alone sees every connection). A wrong try asks how long to wait, a
// registration whether it may be had, and a caller who has logged in asks for a node. A web
// connection, which serves the page before it is a call, first asks to start one when the page
// opens the caller's socket. Messages are single datagrams of a socket pair.
#include <chrono>
#include <cstdint>
#include <optional>

#include "board/callers/login/login_dialog.h"

namespace kestovar::board {

enum class StartupAsk : std::uint8_t {
  kWrongTry = 'W',
  kRegister = 'R',
  kNode = 'N',
  kStart = 'S',
};

struct StartupRequest {
  StartupAsk ask = StartupAsk::kNode;
  std::uint32_t value = 0;  // kWrongTry: the least wait in milliseconds
};

// The call's end of the line.
class StartupLink : public LoginGate {
 public:
  // How long an answer may take before the call does without it.
  static constexpr std::chrono::seconds kPatience{10};

  // Takes over `socket` (closed with the link); -1 makes a link without a server: no node, the
  // least waits, and registrations allowed.
  explicit StartupLink(int socket) : socket_(socket) {}
  ~StartupLink() override;
  StartupLink(const StartupLink&) = delete;
  StartupLink& operator=(const StartupLink&) = delete;

  std::chrono::milliseconds WrongTry(std::chrono::milliseconds least) override;
  bool MayRegister() override;
  // A node for the caller who has logged in; nothing when every node is busy. What holds the
  // node, when the server sent it, is kept open for the call's life.
  std::optional<int> TakeNode();
  // For a connection that is not a call yet: whether it may start its login now, under the
  // limits of every connection not logged in yet; false also when no server answers.
  bool StartCall();
  int held() const { return held_; }

 private:
  std::optional<std::uint32_t> Ask(StartupRequest request);

  int socket_;
  int held_ = -1;  // a descriptor that came with an answer (a node's hold)
};

// The server's side: the request waiting on `socket`, and its answer; `pass`, unless -1, goes
// with it (the call gets a descriptor of its own for the same open file).
std::optional<StartupRequest> ReadStartupRequest(int socket);
void AnswerStartup(int socket, std::uint32_t answer, int pass = -1);

}  // namespace kestovar::board
