#pragma once
// The board's server for callers: it listens on a TCP address and gives each call a process of
// its own, and a node once the caller has logged in. Connections that have not logged in yet are
// held apart and few (a start count past which new ones are dropped at random, a hard cap, a cap
// per address, a deadline), so that they never take the nodes of callers who have; a caller
// beyond the last free node is told so and disconnected. A call that ends, however it ends, frees
// its node and takes every process of its group with it. Connections turned away are logged as
// one line a minute. SIGTERM or SIGINT shut the server down (each call is asked to end, then made
// to); SIGHUP reads the limits again for new calls.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/serve/address_book.h"
#include "board/callers/serve/node_claim.h"
#include "board/callers/serve/node_slots.h"
#include "board/callers/serve/startup_link.h"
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

// The server's limits, read at the start and again on SIGHUP.
struct ServerLimits {
  int nodes = 1;
  // Connections not logged in yet: all of them up to `start`; past it new ones dropped at
  // random, `rate` percent at first, rising to all at `full`.
  int start = 10;
  int rate = 30;
  int full = 100;
  int per_address = 4;  // not logged in yet from one address
  // A connection still not logged in this long after its start is ended by the server (the call
  // ends it itself sooner, at its login's deadline).
  std::chrono::seconds login{60};
  int registrations_per_address = 2;  // an hour
  int registrations_per_hour = 20;
};

struct ServerSetup {
  ListenAddress address;
  std::function<ServerLimits()> limits = [] { return ServerLimits{}; };
  // Runs one call in its own process on the connected socket; `link` asks the server for its
  // node. Its result is that process's exit code. The signal mask and dispositions are the
  // ordinary ones when it starts.
  using ServeCallFunction =
      std::function<int(int socket, const CallerAddress& from, StartupLink& link)>;
  ServeCallFunction serve_call;
  // A second address for callers over SSH, whose calls `serve_ssh_call` runs as `serve_call`
  // runs the telnet ones; the nodes and the limits before the login are the same.
  std::optional<ListenAddress> ssh_address;
  ServeCallFunction serve_ssh_call;
  // The web way in, when set: a third address, where each connection gets a process of its own
  // without a node (it serves the page) and claims one when the browser opens the caller's
  // socket. At most kWebConnections such processes wait at once; more are closed unanswered.
  std::optional<ListenAddress> web_address;
  std::function<int(int socket, NodeClaim& claim)> serve_web;
  // Holds a node for a call across the whole system directory (a descriptor whose open file the
  // call's process is given); nothing when another program holds it, and the next is tried.
  // None: the server's own count.
  std::function<std::optional<OwnedFd>(int node)> hold_node;
  std::function<void(std::string_view)> log = [](std::string_view) {};
  // A call whose process a signal ended (SIGKILL, a crash): it wrote no line of its own.
  std::function<void(int node, int signal)> call_killed = [](int, int) {};
  // Lines for the activity log too: the summaries of connections turned away.
  std::function<void(std::string_view)> activity = [](std::string_view) {};
  std::string turned_away_text = "The board is busy. Please call again later.\r\n";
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
  using Clock = std::chrono::steady_clock;
  enum class TurnedAway { kFromAddress, kTooMany, kNoDescriptor, kNoProcess };
  struct Startup {
    int link = -1;  // the server's end of the call's StartupLink
    CallerAddress from;
    Clock::time_point started;
  };
  struct Call {
    int node = 0;
    std::string from;
  };

  CallServer(ServerSetup setup, int listener, std::uint16_t port);
  void AcceptAll(int listener, const ServerSetup::ServeCallFunction& serve);
  std::optional<TurnedAway> Admit(const CallerAddress& from);
  void TurnAway(int socket, TurnedAway why);
  void StartCall(int socket, const CallerAddress& from,
                 const ServerSetup::ServeCallFunction& serve);
  void Answer(int process);
  void AcceptWeb();
  void AnswerClaim(int process);
  // In a new process: closes what only the server needs.
  void CloseServerSide();
  std::optional<int> TakeNode(OwnedFd& hold);
  void ReapCalls();
  void EndOverdueStartups();
  void LogTurnedAway(bool now);
  int WaitMilliseconds() const;
  void EndCalls();
  void Reload();

  ServerSetup setup_;
  ServerLimits limits_;
  int listener_ = -1;
  int ssh_listener_ = -1;
  int signals_ = -1;
  int spare_ = -1;  // given up to take a call off the queue at the descriptor limit
  std::uint16_t port_ = 0;
  std::uint16_t ssh_port_ = 0;
  int web_listener_ = -1;
  std::uint16_t web_port_ = 0;
  NodeSlots slots_;
  std::map<int, int> web_open_;       // web processes without a node: id -> claim channel (or -1)
  std::map<int, OwnedFd> web_holds_;  // a web call's node, held by the server for its process
  std::map<int, Startup> startups_;   // process (and group) id -> a call not logged in yet
  std::map<int, Call> calls_;         // process (and group) id -> a call on its node
  AddressBook addresses_;
  Clock::time_point accept_again_{};  // after the descriptor limit, no accept before it
  std::map<TurnedAway, int> turned_away_;
  Clock::time_point last_summary_{};
  unsigned random_ = 1;
};

}  // namespace kestovar::board
