#pragma once
// The board's server for callers: it listens on a TCP address and gives each call a process and
// a node of its own. A caller beyond the last free node is told so and disconnected; a call that
// ends, however it ends, frees its node and takes every process of its group with it. SIGTERM or
// SIGINT shut the server down (each call is asked to end, then made to); SIGHUP reads the number
// of nodes again for new calls; SIGUSR2 hands the listening sockets to a newly installed program
// and ends the server once its calls have ended.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/callers/serve/node_claim.h"
#include "board/callers/serve/node_slots.h"
#include "board/system/listen_address.h"

namespace kestovar::board {

// A listening socket, and whether its callers come over SSH rather than telnet.
struct ListeningSocket {
  int fd = -1;
  bool ssh = false;
  bool web = false;  // web callers: the page first, a node once the browser opens its socket
};

struct ServerSetup {
  // Where to listen (a host name listens on each of its addresses); unused when `inherited`
  // gives the listening sockets already open (socket activation, or the program before an
  // upgrade).
  std::vector<ListenAddress> addresses{ListenAddress{}};
  std::vector<ListeningSocket> inherited;
  // The number of nodes, read at the start and again on SIGHUP.
  std::function<int()> nodes;
  // Runs one call in its own process on the connected socket; its result is that process's exit
  // code. The signal mask and dispositions are the ordinary ones when it starts.
  std::function<int(int socket, int node)> serve_call;
  // A second address for callers over SSH, whose calls `serve_ssh_call` runs as `serve_call`
  // runs the telnet ones; the nodes are the same.
  std::optional<ListenAddress> ssh_address;
  std::function<int(int socket, int node)> serve_ssh_call;
  // The web way in, when set: a second address, where each connection gets a process of its own
  // without a node (it serves the page) and claims one when the browser opens the caller's
  // socket. At most kWebConnections such processes wait at once; more are closed unanswered.
  std::optional<ListenAddress> web_address;
  std::function<int(int socket, NodeClaim& claim)> serve_web;
  std::function<void(std::string_view)> log = [](std::string_view) {};
  // Called once the server listens and watches its signals.
  std::function<void()> ready = [] {};
  // On SIGUSR2: starts the program now installed with the listening sockets and the nodes held
  // (node -> process); returns a descriptor that reads "READY" once the new program listens,
  // or -1 when it could not be started. Unset: SIGUSR2 is ignored.
  std::function<int(const std::vector<ListeningSocket>& listeners, const std::map<int, int>& held)>
      hand_over;
  // Nodes held by calls of the program before an upgrade (node -> process): no new call gets
  // them until their processes end.
  std::map<int, int> held;
  // A call whose process a signal ended (SIGKILL, a crash): it wrote no line of its own.
  std::function<void(int node, int signal)> call_killed = [](int, int) {};
  std::string busy_text = "All nodes are busy. Please call again later.\r\n";
  // How long calls may take to end after the server asked them to.
  std::chrono::milliseconds shutdown_grace{5000};
};

class CallServer {
 public:
  // Binds and listens; nothing (and `error` says why) when the address cannot be had.
  static std::unique_ptr<CallServer> Listen(ServerSetup setup, std::string& error);
  ~CallServer();
  CallServer(const CallServer&) = delete;
  CallServer& operator=(const CallServer&) = delete;

  static constexpr std::size_t kWebConnections = 64;

  // The port of the first telnet socket (the one the system chose, for port 0), and of the first
  // SSH and web ones (0: none).
  std::uint16_t port() const;
  std::uint16_t ssh_port() const;
  std::uint16_t web_port() const;
  // Takes calls until a stop signal, then ends every call; returns 0, or 1 when it could not
  // watch its signals.
  int Run();

 private:
  CallServer(ServerSetup setup, std::vector<ListeningSocket> listeners);
  void Accept(const ListeningSocket& listener);
  void AcceptWeb(int listener);
  void AnswerClaim(int process);
  // In a new process: closes what only the server needs.
  void CloseServerSide();
  void StartCall(int socket, int node, const std::function<int(int, int)>& serve);
  void ReapCalls();
  void EndCalls();
  void Reload();
  bool HandOver();
  void WatchHeld();
  void ReapHeld(const std::vector<pollfd>& watched, std::size_t first);

  ServerSetup setup_;
  std::vector<ListeningSocket> listeners_;
  int signals_ = -1;
  NodeSlots slots_;
  std::map<int, int> calls_;           // process (and group) id -> node
  std::map<int, int> web_open_;        // web processes without a node: id -> claim channel (or -1)
  std::map<int, int> held_;            // a process watched (pidfd) of the program before -> node
  std::map<int, int> held_processes_;  // that process's id -> node
};

}  // namespace kestovar::board
