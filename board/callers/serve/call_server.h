#pragma once
// The board's server for callers: it listens on a TCP address and gives each call a process of
// its own, and a node once the caller has logged in. Connections that have not logged in yet are
// held apart and few (a start count past which new ones are dropped at random, a hard cap, a cap
// per address, a deadline), so that they never take the nodes of callers who have; a caller
// beyond the last free node is told so and disconnected. A call that ends, however it ends, frees
// its node and takes every process of its group with it. Connections turned away are logged as
// one line a minute. A web browser's connections, which fetch the page before the page opens the
// caller's socket, are capped on their own (in all and per address); the socket then becomes a
// call not logged in yet as any other. SIGTERM or SIGINT shut the server down (each call is asked
// to end, then made to); SIGHUP reads the limits again for new calls; SIGUSR2 hands the listening
// sockets to a newly installed program and ends the server once its calls have ended.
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

#include "board/callers/serve/address_book.h"
#include "board/callers/serve/node_slots.h"
#include "board/callers/serve/startup_link.h"
#include "board/platform/owned_fd.h"
#include "board/system/listen_address.h"

namespace kestovar::board {

// A listening socket, and whether its callers come over SSH rather than telnet.
struct ListeningSocket {
  int fd = -1;
  bool ssh = false;
  bool web = false;  // web callers: the page first, a call once the page opens its socket
};

// Binds and listens on each address `address` names (a host name: each of its addresses), adding
// the sockets to `listeners` as ways in like `way`; false and a message when one fails.
bool ListenOn(const ListenAddress& address, ListeningSocket way,
              std::vector<ListeningSocket>& listeners, std::string& error);

// The server's limits, read at the start and again on SIGHUP.
struct ServerLimits {
  int nodes = 1;
  // Connections not logged in yet: all of them up to `start`; past it new ones dropped at
  // random, `rate` percent at first, rising to all at `full`.
  int start = 10;
  int rate = 30;
  int full = 100;
  int per_address = 4;  // not logged in yet from one address
  // A browser's connections for the page, its files and links, from one address at once.
  int web_per_address = 8;
  // A connection still not logged in this long after its start is ended by the server (the call
  // ends it itself sooner, at its login's deadline).
  std::chrono::seconds login{60};
  int registrations_per_address = 2;  // an hour
  int registrations_per_hour = 20;
};

struct ServerSetup {
  // Where to listen (a host name listens on each of its addresses); unused when `inherited`
  // gives the listening sockets already open (socket activation, the program before an upgrade,
  // or bound before the server gave up root).
  std::vector<ListenAddress> addresses{ListenAddress{}};
  std::vector<ListeningSocket> inherited;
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
  // (it serves the page) that is no call yet. At most kWebConnections such processes, and
  // `web_per_address` of one address, at once; more are answered 503 and closed (closed
  // unanswered when `web_over_tls`: a TLS client reads no plain answer). When the page
  // opens the caller's socket the process asks `link` to start a call, which the server admits
  // as it admits a telnet call: from then on it is one.
  std::optional<ListenAddress> web_address;
  ServeCallFunction serve_web;
  bool web_over_tls = false;
  // Holds a node for a call across the whole system directory (a descriptor whose open file the
  // call's process is given); nothing when another program holds it, and the next is tried.
  // None: the server's own count.
  std::function<std::optional<OwnedFd>(int node)> hold_node;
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
  // Lines for the activity log too: the summaries of connections turned away.
  std::function<void(std::string_view)> activity = [](std::string_view) {};
  std::string turned_away_text = "The board is busy. Please call again later.\r\n";
  // How long calls may take to end after the server asked them to.
  std::chrono::milliseconds shutdown_grace{5000};
};

class CallServer {
 public:
  // Binds and listens, or takes the sockets of `setup.inherited` (which it then owns); nothing
  // (and `error` says why) when an address cannot be had.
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
  using Clock = std::chrono::steady_clock;
  enum class TurnedAway {
    kFromAddress,
    kTooMany,
    kNoDescriptor,
    kNoProcess,
    kPagesFromAddress,
    kTooManyPages
  };
  struct Startup {
    int link = -1;  // the server's end of the call's StartupLink
    CallerAddress from;
    Clock::time_point started;
  };
  // A web connection's process before the page opens the caller's socket.
  struct WebPage {
    int link = -1;  // as a Startup's, until the process asked to start its call
    CallerAddress from;
  };
  struct Call {
    int node = 0;
    std::string from;
  };

  CallServer(ServerSetup setup, std::vector<ListeningSocket> listeners);
  void AcceptAll(const ListeningSocket& listener);
  std::optional<TurnedAway> Admit(const CallerAddress& from);
  std::optional<TurnedAway> AdmitPage(const CallerAddress& from) const;
  void TurnAway(int socket, TurnedAway why, bool web);
  // A process of its own for the connection on `socket`, with its end of a StartupLink; its id,
  // or nothing (the connection was turned away).
  std::optional<int> StartProcess(int socket, const CallerAddress& from, bool web,
                                  const ServerSetup::ServeCallFunction& serve);
  void Answer(int process);
  void AnswerPage(int process);
  // In a new process: closes what only the server needs.
  void CloseServerSide();
  std::optional<int> TakeNode(OwnedFd& hold);
  void ReapCalls();
  void EndOverdueStartups();
  void LogTurnedAway(bool now);
  int WaitMilliseconds() const;
  void EndCalls();
  void Reload();
  bool HandOver();
  void WatchHeld();
  void ReapHeld(const std::vector<pollfd>& watched, std::size_t first, std::size_t end);

  ServerSetup setup_;
  ServerLimits limits_;
  std::vector<ListeningSocket> listeners_;
  int signals_ = -1;
  int spare_ = -1;  // given up to take a call off the queue at the descriptor limit
  NodeSlots slots_;
  bool handed_over_ = false;
  std::map<int, WebPage> pages_;       // process (and group) id -> a web connection, no call yet
  std::map<int, Startup> startups_;    // process (and group) id -> a call not logged in yet
  std::map<int, Call> calls_;          // process (and group) id -> a call on its node
  std::map<int, int> held_;            // a process watched (pidfd) of the program before -> node
  std::map<int, int> held_processes_;  // that process's id -> node
  AddressBook addresses_;
  Clock::time_point accept_again_{};  // after the descriptor limit, no accept before it
  std::map<TurnedAway, int> turned_away_;
  Clock::time_point last_summary_{};
  unsigned random_ = 1;
};

}  // namespace kestovar::board
