#include "board/callers/serve/call_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace kestovar::board {
namespace {

constexpr int kBacklog = 64;
constexpr int kServerSignals[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP};

sigset_t ServerSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kServerSignals) sigaddset(&set, signal_number);
  return set;
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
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
  const sigset_t set = ServerSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalGroups(const std::map<int, int>& calls, int signal_number) {
  for (const auto& [group, node] : calls) kill(-group, signal_number);
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    error = "--listen takes ADDR:PORT, such as 127.0.0.1:2323";
    return std::nullopt;
  }
  ListenAddress address;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  address.host = host.empty() ? "0.0.0.0" : std::string(host);
  const auto port = ParsePort(text.substr(colon + 1));
  if (!port) {
    error = "--listen: the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  address.port = *port;
  return address;
}

int ListenOn(const ListenAddress& address, std::string& error) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int failure = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
      failure != 0) {
    error = address.host + " is not a numeric address: " + gai_strerror(failure);
    return -1;
  }
  const int listener = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  const bool bound =
      listener >= 0 && setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
      bind(listener, found->ai_addr, found->ai_addrlen) == 0 && listen(listener, kBacklog) == 0;
  const int bind_error = errno;
  freeaddrinfo(found);
  if (!bound) {
    if (listener >= 0) close(listener);
    error = "cannot listen on " + address.host + ":" + port + ": " + std::strerror(bind_error);
    return -1;
  }
  return listener;
}

std::unique_ptr<CallServer> CallServer::Listen(ServerSetup setup, std::string& error) {
  const int listener = ListenOn(setup.address, error);
  if (listener < 0) return nullptr;
  int ssh_listener = -1;
  if (setup.ssh_address && (ssh_listener = ListenOn(*setup.ssh_address, error)) < 0) {
    close(listener);
    return nullptr;
  }
  int web_listener = -1;
  if (setup.web_address && (web_listener = ListenOn(*setup.web_address, error)) < 0) {
    close(listener);
    if (ssh_listener >= 0) close(ssh_listener);
    return nullptr;
  }
  return Take(std::move(setup), listener, ssh_listener, web_listener);
}

std::unique_ptr<CallServer> CallServer::Take(ServerSetup setup, int listener, int ssh_listener,
                                             int web_listener) {
  std::unique_ptr<CallServer> server(
      new CallServer(std::move(setup), listener, BoundPort(listener)));
  server->ssh_listener_ = ssh_listener;
  if (ssh_listener >= 0) server->ssh_port_ = BoundPort(ssh_listener);
  server->web_listener_ = web_listener;
  if (web_listener >= 0) server->web_port_ = BoundPort(web_listener);
  return server;
}

CallServer::CallServer(ServerSetup setup, int listener, std::uint16_t port)
    : setup_(std::move(setup)), listener_(listener), port_(port), slots_(setup_.nodes()) {}

CallServer::~CallServer() {
  if (listener_ >= 0) close(listener_);
  if (ssh_listener_ >= 0) close(ssh_listener_);
  if (web_listener_ >= 0) close(web_listener_);
  for (const auto& [process, channel] : web_open_) {
    if (channel >= 0) close(channel);
  }
  if (signals_ >= 0) close(signals_);
}

int CallServer::Run() {
  signal(SIGPIPE, SIG_IGN);
  const sigset_t set = ServerSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals_ < 0) return 1;
  setup_.log("Listening on " + setup_.address.host + ":" + std::to_string(port_));
  if (ssh_listener_ >= 0) {
    setup_.log("Listening for SSH on " + setup_.ssh_address->host + ":" +
               std::to_string(ssh_port_));
  }
  if (web_listener_ >= 0) {
    setup_.log("Listening for web callers on " + setup_.web_address->host + ":" +
               std::to_string(web_port_));
  }
  for (bool stopping = false; !stopping;) {
    std::vector<pollfd> watched = {{listener_, POLLIN, 0},
                                   {signals_, POLLIN, 0},
                                   {web_listener_, POLLIN, 0},
                                   {ssh_listener_, POLLIN, 0}};
    std::vector<int> claimers;
    for (const auto& [process, channel] : web_open_) {
      if (channel < 0) continue;
      watched.push_back({channel, POLLIN, 0});
      claimers.push_back(process);
    }
    if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < claimers.size(); ++i) {
      if (watched[4 + i].revents != 0) AnswerClaim(claimers[i]);
    }
    if (watched[1].revents & POLLIN) {
      for (signalfd_siginfo info{}; read(signals_, &info, sizeof info) == sizeof info;) {
        if (info.ssi_signo == SIGHUP) Reload();
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stopping = true;
      }
      ReapCalls();
    }
    if (!stopping && (watched[0].revents & POLLIN)) Accept(listener_, setup_.serve_call);
    if (!stopping && (watched[3].revents & POLLIN)) Accept(ssh_listener_, setup_.serve_ssh_call);
    if (!stopping && (watched[2].revents & POLLIN)) AcceptWeb();
  }
  EndCalls();
  return 0;
}

void CallServer::CloseServerSide() {
  setpgid(0, 0);
  close(listener_);
  if (ssh_listener_ >= 0) close(ssh_listener_);
  if (web_listener_ >= 0) close(web_listener_);
  close(signals_);
  for (const auto& [process, open] : web_open_) {
    if (open >= 0) close(open);
  }
  RestoreSignals();
}

void CallServer::Accept(int listener, const std::function<int(int, int)>& serve) {
  const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (socket < 0) return;
  const int yes = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  OwnedFd hold;
  const auto node = TakeNode(hold);
  if (!node) {
    // Best effort: the caller is told, and the server never waits on a slow one.
    fcntl(socket, F_SETFL, O_NONBLOCK);
    (void)!write(socket, setup_.busy_text.data(), setup_.busy_text.size());
    shutdown(socket, SHUT_RDWR);
    close(socket);
    setup_.log("A call was turned away: every node is busy");
    return;
  }
  StartCall(socket, *node, serve);
  close(socket);
  // The call's process holds its node now; the server keeps no hold of its own, so the node is
  // free the moment that process is gone, and no other call inherits it.
}

std::optional<int> CallServer::TakeNode(OwnedFd& hold) {
  std::vector<int> held_elsewhere;
  std::optional<int> node;
  while ((node = slots_.Take()) && setup_.hold_node) {
    if (auto taken = setup_.hold_node(*node)) {
      hold = std::move(*taken);
      break;
    }
    held_elsewhere.push_back(*node);
  }
  for (const int other : held_elsewhere) slots_.Free(other);
  return node;
}

void CallServer::AcceptWeb() {
  const int socket = accept4(web_listener_, nullptr, nullptr, SOCK_CLOEXEC);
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
void CallServer::AnswerClaim(int process) {
  auto open = web_open_.find(process);
  char ask = 0;
  if (read(open->second, &ask, 1) == 1) {
    // The process exists already: the server holds the node for it until it is reaped.
    OwnedFd hold;
    const auto node = TakeNode(hold);
    if (node && hold.get() >= 0) web_holds_.emplace(process, std::move(hold));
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
    web_holds_.erase(child);
    slots_.Free(call->second);
    setup_.log("Node " + std::to_string(call->second) + ": call ended" +
               (WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status)) : ""));
    if (WIFSIGNALED(status)) setup_.call_killed(call->second, WTERMSIG(status));
    calls_.erase(call);
  }
}

void CallServer::EndCalls() {
  close(listener_);
  listener_ = -1;
  if (ssh_listener_ >= 0) close(ssh_listener_);
  ssh_listener_ = -1;
  if (web_listener_ >= 0) close(web_listener_);
  web_listener_ = -1;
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

void CallServer::Reload() {
  const int nodes = setup_.nodes();
  slots_.Resize(nodes);
  setup_.log("Settings read again: " + std::to_string(nodes) + " node(s) for new calls");
}

}  // namespace kestovar::board
