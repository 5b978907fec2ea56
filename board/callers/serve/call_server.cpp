#include "board/callers/serve/call_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kestovar::board {
namespace {

constexpr int kBacklog = 64;
constexpr int kServerSignals[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR2};
// How long a newly started program may take to listen before the old one goes on itself.
constexpr int kHandOverMs = 10000;

sigset_t ServerSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kServerSignals) sigaddset(&set, signal_number);
  return set;
}

std::uint16_t BoundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Puts the child's signals back as an ordinary process has them (SIGPIPE stays ignored, so that
// a call notices a dropped connection as a failed write).
void RestoreSignals() {
  for (const int signal_number : kServerSignals) signal(signal_number, SIG_DFL);
  // An upgrade's SIGUSR2 sent to the whole service must not end the calls on line.
  signal(SIGUSR2, SIG_IGN);
  const sigset_t set = ServerSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalGroups(const std::map<int, int>& calls, int signal_number) {
  for (const auto& [group, node] : calls) kill(-group, signal_number);
}

// The address a listening socket is bound to, as it is written.
std::string BoundAddress(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  char host[NI_MAXHOST] = "?";
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                NI_NUMERICHOST);
  }
  return ShownAddress(host, BoundPort(socket));
}

// Binds and listens on each address `address` names; false and a message when one fails.
bool ListenOn(const ListenAddress& address, ListeningSocket way,
              std::vector<ListeningSocket>& listeners, std::string& error) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const std::string shown = ShownAddress(address);
  if (const int failure = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
      failure != 0) {
    error = "cannot listen on " + shown + ": " + gai_strerror(failure);
    return false;
  }
  bool bound = true;
  for (const addrinfo* each = found; each != nullptr && bound; each = each->ai_next) {
    const int listener = socket(each->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // An IPv6 socket takes IPv6 alone, so that [::]:23 and 0.0.0.0:23 can both be listened on.
    bound = listener >= 0 &&
            setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
            (each->ai_family != AF_INET6 ||
             setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes) == 0) &&
            bind(listener, each->ai_addr, each->ai_addrlen) == 0 && listen(listener, kBacklog) == 0;
    if (!bound) {
      error = "cannot listen on " + shown + ": " + std::strerror(errno);
      if (listener >= 0) close(listener);
    } else {
      way.fd = listener;
      listeners.push_back(way);
    }
  }
  freeaddrinfo(found);
  return bound;
}

}  // namespace

std::unique_ptr<CallServer> CallServer::Listen(ServerSetup setup, std::string& error) {
  std::vector<ListeningSocket> listeners = setup.inherited;
  bool bound = true;
  if (listeners.empty()) {
    for (const ListenAddress& address : setup.addresses) {
      if (!(bound = ListenOn(address, {}, listeners, error))) break;
    }
    if (bound && setup.ssh_address)
      bound = ListenOn(*setup.ssh_address, {-1, true}, listeners, error);
    if (bound && setup.web_address) {
      bound = ListenOn(*setup.web_address, {-1, false, true}, listeners, error);
    }
  }
  if (!bound || listeners.empty()) {
    for (const ListeningSocket& listener : listeners) close(listener.fd);
    if (bound) error = "no address to listen on";
    return nullptr;
  }
  return std::unique_ptr<CallServer>(new CallServer(std::move(setup), std::move(listeners)));
}

CallServer::CallServer(ServerSetup setup, std::vector<ListeningSocket> listeners)
    : setup_(std::move(setup)), listeners_(std::move(listeners)), slots_(setup_.nodes()) {
  WatchHeld();
}

// Each node a call of the program before still holds stays held until its process ends, which
// a pidfd tells (that process is no child of this one).
void CallServer::WatchHeld() {
  for (const auto& [node, process] : setup_.held) {
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    if (watch < 0) continue;  // ended already
    fcntl(watch, F_SETFD, FD_CLOEXEC);
    slots_.Hold(node);
    held_.emplace(watch, node);
    held_processes_.emplace(process, node);
  }
}

void CallServer::ReapHeld(const std::vector<pollfd>& watched, std::size_t first) {
  for (std::size_t i = first; i < watched.size(); ++i) {
    if (!(watched[i].revents & (POLLIN | POLLHUP))) continue;
    const auto entry = held_.find(watched[i].fd);
    if (entry == held_.end()) continue;
    slots_.Free(entry->second);
    std::erase_if(held_processes_, [&](const auto& p) { return p.second == entry->second; });
    setup_.log("Node " + std::to_string(entry->second) + ": the call of the program before ended");
    close(entry->first);
    held_.erase(entry);
  }
}

CallServer::~CallServer() {
  for (const auto& [watch, node] : held_) close(watch);
  for (const ListeningSocket& listener : listeners_) close(listener.fd);
  if (signals_ >= 0) close(signals_);
}

std::uint16_t CallServer::port() const {
  for (const ListeningSocket& listener : listeners_) {
    if (!listener.ssh && !listener.web) return BoundPort(listener.fd);
  }
  return 0;
}

std::uint16_t CallServer::web_port() const {
  for (const ListeningSocket& listener : listeners_) {
    if (listener.web) return BoundPort(listener.fd);
  }
  return 0;
}

std::uint16_t CallServer::ssh_port() const {
  for (const ListeningSocket& listener : listeners_) {
    if (listener.ssh) return BoundPort(listener.fd);
  }
  return 0;
}

int CallServer::Run() {
  signal(SIGPIPE, SIG_IGN);
  const sigset_t set = ServerSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals_ < 0) return 1;
  for (const ListeningSocket& listener : listeners_) {
    setup_.log((listener.ssh   ? "Listening for SSH on "
                : listener.web ? "Listening for web callers on "
                               : "Listening on ") +
               BoundAddress(listener.fd));
  }
  setup_.ready();
  std::vector<pollfd> watched;
  bool handed_over = false;
  for (bool stopping = false; !stopping && !(handed_over && calls_.empty() && web_open_.empty());) {
    watched.assign(1, {signals_, POLLIN, 0});
    for (const ListeningSocket& listener : listeners_) watched.push_back({listener.fd, POLLIN, 0});
    const std::size_t first_held = watched.size();
    for (const auto& [watch, node] : held_) watched.push_back({watch, POLLIN, 0});
    const std::size_t first_claim = watched.size();
    std::vector<int> claimers;
    for (const auto& [process, channel] : web_open_) {
      if (channel < 0) continue;
      watched.push_back({channel, POLLIN, 0});
      claimers.push_back(process);
    }
    if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < claimers.size(); ++i) {
      if (watched[first_claim + i].revents != 0) AnswerClaim(claimers[i]);
    }
    if (watched[0].revents & POLLIN) {
      for (signalfd_siginfo info{}; read(signals_, &info, sizeof info) == sizeof info;) {
        if (info.ssi_signo == SIGHUP) Reload();
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stopping = true;
        if (info.ssi_signo == SIGUSR2 && !handed_over && !stopping) handed_over = HandOver();
      }
      ReapCalls();
      if (handed_over) continue;  // the listeners are gone
    }
    ReapHeld(watched, first_held);
    for (std::size_t i = 1; i < first_held && !stopping; ++i) {
      if (!(watched[i].revents & POLLIN)) continue;
      if (listeners_[i - 1].web) {
        AcceptWeb(listeners_[i - 1].fd);
      } else {
        Accept(listeners_[i - 1]);
      }
    }
  }
  EndCalls();
  return 0;
}

void CallServer::Accept(const ListeningSocket& listener) {
  const int socket = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (socket < 0) return;
  const int yes = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  const auto node = slots_.Take();
  if (!node) {
    // Best effort: the caller is told, and the server never waits on a slow one.
    fcntl(socket, F_SETFL, O_NONBLOCK);
    (void)!write(socket, setup_.busy_text.data(), setup_.busy_text.size());
    shutdown(socket, SHUT_RDWR);
    close(socket);
    setup_.log("A call was turned away: every node is busy");
    return;
  }
  StartCall(socket, *node, listener.ssh ? setup_.serve_ssh_call : setup_.serve_call);
  close(socket);
}

void CallServer::StartCall(int socket, int node, const std::function<int(int, int)>& serve) {
  const pid_t child = fork();
  if (child < 0) {
    slots_.Free(node);
    setup_.log("Node " + std::to_string(node) + ": cannot start the call: " + std::strerror(errno));
    return;
  }
  if (child == 0) {
    CloseServerSide();
    _exit(serve(socket, node));
  }
  // Set on both sides, so the group exists whichever runs first.
  setpgid(child, child);
  calls_.emplace(child, node);
  setup_.log("Node " + std::to_string(node) + ": call started");
}

void CallServer::CloseServerSide() {
  setpgid(0, 0);
  for (const ListeningSocket& listener : listeners_) close(listener.fd);
  for (const auto& [watch, held_node] : held_) close(watch);
  for (const auto& [process, open] : web_open_) {
    if (open >= 0) close(open);
  }
  close(signals_);
  RestoreSignals();
}

void CallServer::AcceptWeb(int listener) {
  const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (socket < 0) return;
  if (web_open_.size() >= kWebConnections) {
    close(socket);
    return;
  }
  const int yes = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    close(socket);
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    CloseServerSide();
    NodeClaim claim(channel[1]);
    _exit(setup_.serve_web(socket, claim));
  }
  close(channel[1]);
  close(socket);
  if (child < 0) {
    close(channel[0]);
    return;
  }
  setpgid(child, child);
  web_open_.emplace(child, channel[0]);
}

// One answer per process: a node (now its call's), or 0 for none; the channel is done with.
// After a hand-over the nodes are the new program's to give: none is given here.
void CallServer::AnswerClaim(int process) {
  auto open = web_open_.find(process);
  char ask = 0;
  if (read(open->second, &ask, 1) == 1) {
    const auto node = listeners_.empty() ? std::nullopt : slots_.Take();
    const std::int32_t answer = node.value_or(0);
    (void)!write(open->second, &answer, sizeof answer);
    if (node) {
      calls_.emplace(process, *node);
      setup_.log("Node " + std::to_string(*node) + ": web call started");
    } else {
      setup_.log("A web call was turned away: every node is busy");
    }
  }
  close(open->second);
  if (calls_.count(process) != 0) {
    web_open_.erase(open);
  } else {
    open->second = -1;
  }
}

void CallServer::ReapCalls() {
  int status = 0;
  for (pid_t child; (child = waitpid(-1, &status, WNOHANG)) > 0;) {
    if (const auto open = web_open_.find(child); open != web_open_.end()) {
      kill(-child, SIGKILL);
      if (open->second >= 0) close(open->second);
      web_open_.erase(open);
      continue;
    }
    const auto call = calls_.find(child);
    if (call == calls_.end()) continue;
    kill(-child, SIGKILL);  // whatever the call left running in its group
    slots_.Free(call->second);
    setup_.log("Node " + std::to_string(call->second) + ": call ended" +
               (WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status)) : ""));
    if (WIFSIGNALED(status)) setup_.call_killed(call->second, WTERMSIG(status));
    calls_.erase(call);
  }
}

void CallServer::EndCalls() {
  for (const ListeningSocket& listener : listeners_) close(listener.fd);
  listeners_.clear();
  SignalGroups(calls_, SIGTERM);
  SignalGroups(web_open_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + setup_.shutdown_grace;
  while (!calls_.empty() || !web_open_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{signals_, POLLIN, 0};
    poll(&watched, 1, static_cast<int>(left.count()));
    for (signalfd_siginfo info{}; read(signals_, &info, sizeof info) == sizeof info;) {
    }
    ReapCalls();
  }
  SignalGroups(calls_, SIGKILL);
  SignalGroups(web_open_, SIGKILL);
  while (!calls_.empty() || !web_open_.empty()) {
    int status = 0;
    const pid_t child = waitpid(-1, &status, 0);
    if (child < 0) break;
    if (const auto open = web_open_.find(child); open != web_open_.end()) {
      if (open->second >= 0) close(open->second);
      web_open_.erase(open);
    }
    if (const auto call = calls_.find(child); call != calls_.end()) {
      slots_.Free(call->second);
      calls_.erase(call);
    }
  }
  setup_.log("The server has stopped");
}

// Starts the new program and waits for its word that it listens; only then are the listening
// sockets (and the nodes of the calls before) its alone, and this server takes no more calls.
bool CallServer::HandOver() {
  if (!setup_.hand_over) return false;
  std::map<int, int> held = held_processes_;
  for (const auto& [process, node] : calls_) held.emplace(process, node);
  std::map<int, int> by_node;
  for (const auto& [process, node] : held) by_node.emplace(node, process);
  const int answer = setup_.hand_over(listeners_, by_node);
  if (answer < 0) {
    setup_.log("The new program could not be started; calls are still taken here");
    return false;
  }
  pollfd watched{answer, POLLIN, 0};
  char word[8] = {};
  const bool ready = poll(&watched, 1, kHandOverMs) == 1 && read(answer, word, 5) == 5 &&
                     std::string_view(word, 5) == "READY";
  close(answer);
  if (!ready) {
    setup_.log("The new program did not say it listens; calls are still taken here");
    return false;
  }
  for (const ListeningSocket& listener : listeners_) close(listener.fd);
  listeners_.clear();
  for (const auto& [watch, node] : held_) close(watch);
  held_.clear();
  held_processes_.clear();
  setup_.log("Handed over to the new program; " + std::to_string(calls_.size()) +
             " call(s) on line finish here");
  return true;
}

void CallServer::Reload() {
  const int nodes = setup_.nodes();
  slots_.Resize(nodes);
  setup_.log("Settings read again: " + std::to_string(nodes) + " node(s) for new calls");
}

}  // namespace kestovar::board
