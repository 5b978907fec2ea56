#pragma once
// The board's server for callers: it listens on a TCP address and gives each call a process and
// a node of its own. A caller beyond the last free node is told so and disconnected; a call that
// ends, however it ends, frees its node and takes every process of its group with it. SIGTERM or
// SIGINT shut the server down (each call is asked to end, then made to); SIGHUP reads the number
// of nodes again for new calls.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/serve/node_claim.h"
#include "board/callers/serve/node_slots.h"
#include "board/platform/owned_fd.h"

namespace kestovar::board {

struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 2323;
};

// "ADDR:PORT", "[IPv6]:PORT" or ":PORT"; a numeric address only.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);

// Binds and listens on `address`: the listening socket, or -1 and `error` says why.
int ListenOn(const ListenAddress& address, std::string& error);

struct ServerSetup {
  ListenAddress address;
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
  // Holds a node for a call across the whole system directory (a lock its process inherits);
  // nothing when another program holds it, and the next is tried. None: the server's own count.
  std::function<std::optional<OwnedFd>(int node)> hold_node;
  std::function<void(std::string_view)> log = [](std::string_view) {};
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
  // Takes calls on sockets already listening (ListenOn), which it then owns: telnet on
  // `listener`, and unless -1 SSH on `ssh_listener` and the web on `web_listener`.
  static std::unique_ptr<CallServer> Take(ServerSetup setup, int listener, int ssh_listener = -1,
                                          int web_listener = -1);
  ~CallServer();
  CallServer(const CallServer&) = delete;
  CallServer& operator=(const CallServer&) = delete;

  static constexpr std::size_t kWebConnections = 64;

  // The port it listens on (the one the system chose, for port 0), and the SSH and web ones (0:
  // none).
  std::uint16_t port() const { return port_; }
  std::uint16_t ssh_port() const { return ssh_port_; }
  std::uint16_t web_port() const { return web_port_; }
  // Takes calls until a stop signal, then ends every call; returns 0, or 1 when it could not
  // watch its signals.
  int Run();

 private:
  CallServer(ServerSetup setup, int listener, std::uint16_t port);
  void Accept(int listener, const std::function<int(int, int)>& serve);
  std::optional<int> TakeNode(OwnedFd& hold);
  void AcceptWeb();
  void AnswerClaim(int process);
  void StartCall(int socket, int node, const std::function<int(int, int)>& serve);
  // In a new process: closes what only the server needs.
  void CloseServerSide();
  void ReapCalls();
  void EndCalls();
  void Reload();

  ServerSetup setup_;
  int listener_ = -1;
  int ssh_listener_ = -1;
  int signals_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t ssh_port_ = 0;
  NodeSlots slots_;
  int web_listener_ = -1;
  std::uint16_t web_port_ = 0;
  std::map<int, int> calls_;          // process (and group) id -> node
  std::map<int, int> web_open_;       // web processes without a node: id -> claim channel (or -1)
  std::map<int, OwnedFd> web_holds_;  // a web call's node, held by the server for its process
};

}  // namespace kestovar::board
