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

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <vector>

namespace kestovar::board {
namespace {

// The listen queue: a burst of callers waits there rather than being refused by the kernel.
constexpr int kBacklog = std::max(SOMAXCONN, 4096);
// After the descriptor limit was reached, how long the server leaves its queue alone.
constexpr std::chrono::milliseconds kDescriptorPause{100};
constexpr std::chrono::seconds kSummaryEvery{60};
// What the server allows a call past its login's deadline before it ends the call itself.
constexpr std::chrono::seconds kLoginGrace{10};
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

template <typename Calls>
void SignalGroups(const Calls& calls, int signal_number) {
  for (const auto& [group, call] : calls) kill(-group, signal_number);
}

int OpenSpare() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

constexpr struct {
  int why;
  const char* text;
} kTurnedAwayTexts[] = {
    {0, "too many logins under way from their address"},
    {1, "too many logins under way"},
    {2, "no file descriptor left"},
    {3, "no process could be started"},
};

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
  // Each wake-up takes every connection waiting, until none is left.
  for (const int socket : {listener, ssh_listener, web_listener}) {
    if (socket >= 0) fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
  }
  const std::uint16_t bound_port = BoundPort(listener);
  auto server = std::unique_ptr<CallServer>(new CallServer(std::move(setup), listener, bound_port));
  server->ssh_listener_ = ssh_listener;
  if (ssh_listener >= 0) server->ssh_port_ = BoundPort(ssh_listener);
  server->web_listener_ = web_listener;
  if (web_listener >= 0) server->web_port_ = BoundPort(web_listener);
  return server;
}

CallServer::CallServer(ServerSetup setup, int listener, std::uint16_t port)
    : setup_(std::move(setup)),
      limits_(setup_.limits()),
      listener_(listener),
      spare_(OpenSpare()),
      port_(port),
      slots_(limits_.nodes),
      last_summary_(Clock::now() - kSummaryEvery),
      random_(std::random_device{}()) {}

CallServer::~CallServer() {
  if (listener_ >= 0) close(listener_);
  if (ssh_listener_ >= 0) close(ssh_listener_);
  if (web_listener_ >= 0) close(web_listener_);
  for (const auto& [process, channel] : web_open_) {
    if (channel >= 0) close(channel);
  }
  if (signals_ >= 0) close(signals_);
  if (spare_ >= 0) close(spare_);
  for (const auto& [process, startup] : startups_) close(startup.link);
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
  std::vector<pollfd> watched;
  std::vector<int> processes;  // whose link each watched entry past the first four is
  std::vector<int> claimers;   // web processes whose claim channel follows the links
  constexpr std::size_t kLinks = 4;
  for (bool stopping = false; !stopping;) {
    const bool accepting = Clock::now() >= accept_again_;
    watched = {{accepting ? listener_ : -1, POLLIN, 0},
               {signals_, POLLIN, 0},
               {accepting ? ssh_listener_ : -1, POLLIN, 0},
               {accepting ? web_listener_ : -1, POLLIN, 0}};
    processes.clear();
    for (const auto& [process, startup] : startups_) {
      watched.push_back({startup.link, POLLIN, 0});
      processes.push_back(process);
    }
    claimers.clear();
    for (const auto& [process, channel] : web_open_) {
      if (channel < 0) continue;
      watched.push_back({channel, POLLIN, 0});
      claimers.push_back(process);
    }
    if (poll(watched.data(), watched.size(), WaitMilliseconds()) < 0 && errno != EINTR) break;
    if (watched[1].revents & POLLIN) {
      for (signalfd_siginfo info{}; read(signals_, &info, sizeof info) == sizeof info;) {
        if (info.ssi_signo == SIGHUP) Reload();
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stopping = true;
      }
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
      if (watched[i + kLinks].revents & POLLIN) Answer(processes[i]);
    }
    for (std::size_t i = 0; i < claimers.size(); ++i) {
      if (watched[kLinks + processes.size() + i].revents != 0) AnswerClaim(claimers[i]);
    }
    ReapCalls();
    if (!stopping && (watched[0].revents & POLLIN)) AcceptAll(listener_, setup_.serve_call);
    if (!stopping && (watched[2].revents & POLLIN)) AcceptAll(ssh_listener_, setup_.serve_ssh_call);
    if (!stopping && (watched[3].revents & POLLIN)) AcceptWeb();
    EndOverdueStartups();
    LogTurnedAway(false);
  }
  LogTurnedAway(true);
  EndCalls();
  return 0;
}

// How long the server may sleep: until the next startup's deadline, the next summary, or the end
// of a pause at the descriptor limit.
int CallServer::WaitMilliseconds() const {
  const auto now = Clock::now();
  auto wake = Clock::time_point::max();
  for (const auto& [process, startup] : startups_) {
    wake = std::min(wake, startup.started + limits_.login + kLoginGrace);
  }
  if (!turned_away_.empty()) wake = std::min(wake, last_summary_ + kSummaryEvery);
  if (accept_again_ > now) wake = std::min(wake, accept_again_);
  if (wake == Clock::time_point::max()) return -1;
  if (wake <= now) return 0;
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1);
}

// Takes every connection waiting in the queue.
void CallServer::AcceptAll(int listener, const ServerSetup::ServeCallFunction& serve) {
  while (true) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int socket =
        accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
        // The spare descriptor makes room to take one connection off the queue and close it,
        // so that the queue does not keep the poll awake; then a pause.
        close(spare_);
        const int dropped = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (dropped >= 0) TurnAway(dropped, TurnedAway::kNoDescriptor);
        spare_ = OpenSpare();
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        accept_again_ = Clock::now() + kDescriptorPause;
      }
      return;  // EAGAIN: none waits
    }
    const CallerAddress from = AddressOf(address);
    if (const auto refused = Admit(from)) {
      TurnAway(socket, *refused);
      continue;
    }
    const int yes = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    StartCall(socket, from, serve);
    close(socket);
  }
}

// Nothing when a new connection from `from` may start its login; else why not.
std::optional<CallServer::TurnedAway> CallServer::Admit(const CallerAddress& from) {
  const int under_way = static_cast<int>(startups_.size());
  const int from_address =
      static_cast<int>(std::count_if(startups_.begin(), startups_.end(), [&](const auto& entry) {
        return entry.second.from.key == from.key;
      }));
  if (from_address >= limits_.per_address) return TurnedAway::kFromAddress;
  if (under_way >= limits_.full) return TurnedAway::kTooMany;
  if (under_way >= limits_.start) {
    // As sshd's MaxStartups: `rate` percent at the start count, rising to all at the full one.
    const int span = std::max(limits_.full - limits_.start, 1);
    const int chance = limits_.rate + (100 - limits_.rate) * (under_way - limits_.start) / span;
    random_ = random_ * 1103515245u + 12345u;
    if (static_cast<int>((random_ >> 16) % 100) < chance) return TurnedAway::kTooMany;
  }
  return std::nullopt;
}

void CallServer::TurnAway(int socket, TurnedAway why) {
  // Best effort: the caller is told, and the server never waits on a slow one.
  fcntl(socket, F_SETFL, O_NONBLOCK);
  (void)!write(socket, setup_.turned_away_text.data(), setup_.turned_away_text.size());
  shutdown(socket, SHUT_RDWR);
  close(socket);
  ++turned_away_[why];
}

void CallServer::LogTurnedAway(bool now) {
  if (turned_away_.empty() || (!now && Clock::now() < last_summary_ + kSummaryEvery)) return;
  int all = 0;
  std::string reasons;
  for (const auto& [why, count] : turned_away_) {
    all += count;
    reasons += std::string(reasons.empty() ? "" : ", ") + std::to_string(count) + " with " +
               kTurnedAwayTexts[static_cast<int>(why)].text;
  }
  const std::string line = "Turned away " + std::to_string(all) + " connection" +
                           (all == 1 ? "" : "s") + " in the last minute: " + reasons;
  setup_.log(line);
  setup_.activity(line);
  turned_away_.clear();
  last_summary_ = Clock::now();
}

void CallServer::StartCall(int socket, const CallerAddress& from,
                           const ServerSetup::ServeCallFunction& serve) {
  int link[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) {
    TurnAway(dup(socket), TurnedAway::kNoDescriptor);
    return;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(link[0]);
    close(link[1]);
    TurnAway(dup(socket), TurnedAway::kNoProcess);
    return;
  }
  if (child == 0) {
    close(link[0]);
    CloseServerSide();
    StartupLink to_server(link[1]);
    _exit(serve(socket, from, to_server));
  }
  close(link[1]);
  // Set on both sides, so the group exists whichever runs first.
  setpgid(child, child);
  startups_.emplace(child, Startup{link[0], from, Clock::now()});
  setup_.log("Call from " + from.text + ": process " + std::to_string(child));
}

void CallServer::CloseServerSide() {
  setpgid(0, 0);
  close(listener_);
  if (ssh_listener_ >= 0) close(ssh_listener_);
  if (web_listener_ >= 0) close(web_listener_);
  close(signals_);
  if (spare_ >= 0) close(spare_);
  for (const auto& [process, startup] : startups_) {
    if (startup.link >= 0) close(startup.link);
  }
  for (const auto& [process, open] : web_open_) {
    if (open >= 0) close(open);
  }
  RestoreSignals();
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

// One answer per web process: a node (now its call's), or 0 for none; the channel is done with.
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
      calls_.emplace(process, Call{*node, ""});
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

// Answers what the call `process`, not logged in yet, asks.
void CallServer::Answer(int process) {
  const auto found = startups_.find(process);
  if (found == startups_.end()) return;
  Startup& startup = found->second;
  const auto request = ReadStartupRequest(startup.link);
  if (!request) {
    // The call closed its end, or said something out of turn: it hears nothing more.
    close(startup.link);
    startup.link = -1;
    return;
  }
  switch (request->ask) {
    case StartupAsk::kWrongTry: {
      const auto least = std::chrono::milliseconds(std::min<std::uint32_t>(request->value, 600000));
      const auto wait = addresses_.WrongTry(startup.from.key, least, Clock::now());
      AnswerStartup(startup.link, static_cast<std::uint32_t>(wait.count()));
      return;
    }
    case StartupAsk::kRegister:
      AnswerStartup(startup.link,
                    addresses_.MayRegister(startup.from.key, limits_.registrations_per_address,
                                           limits_.registrations_per_hour, Clock::now())
                        ? 1
                        : 0);
      return;
    case StartupAsk::kNode: {
      OwnedFd hold;
      const auto node = TakeNode(hold);
      // The call's process holds the node from now; the server keeps no hold of its own.
      AnswerStartup(startup.link, static_cast<std::uint32_t>(node.value_or(0)), hold.get());
      if (!node) {
        setup_.log("Call from " + startup.from.text +
                   " turned away after its login: every node is busy");
        return;
      }
      close(startup.link);
      calls_.emplace(process, Call{*node, startup.from.text});
      startups_.erase(found);
      setup_.log("Node " + std::to_string(*node) + ": call from " + calls_[process].from +
                 " logged in");
      return;
    }
  }
}

// The lowest free node, with what holds it when the setup holds nodes; nothing when every node
// is busy.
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

void CallServer::ReapCalls() {
  int status = 0;
  for (pid_t child; (child = waitpid(-1, &status, WNOHANG)) > 0;) {
    kill(-child, SIGKILL);  // whatever the call left running in its group
    web_holds_.erase(child);
    if (const auto open = web_open_.find(child); open != web_open_.end()) {
      if (open->second >= 0) close(open->second);
      web_open_.erase(open);
      continue;
    }
    const std::string how =
        WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status)) : "";
    if (const auto startup = startups_.find(child); startup != startups_.end()) {
      setup_.log("Call from " + startup->second.from.text + " ended before a node" + how);
      if (startup->second.link >= 0) close(startup->second.link);
      startups_.erase(startup);
      continue;
    }
    const auto call = calls_.find(child);
    if (call == calls_.end()) continue;
    slots_.Free(call->second.node);
    if (WIFSIGNALED(status)) setup_.call_killed(call->second.node, WTERMSIG(status));
    const std::string& from = call->second.from;
    setup_.log("Node " + std::to_string(call->second.node) + ": call" +
               (from.empty() ? "" : " from " + from) + " ended" + how);
    calls_.erase(call);
  }
}

// Ends the calls that are still not logged in well past their login's deadline.
void CallServer::EndOverdueStartups() {
  const auto now = Clock::now();
  for (const auto& [process, startup] : startups_) {
    if (now >= startup.started + limits_.login + kLoginGrace) kill(-process, SIGKILL);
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
  SignalGroups(startups_, SIGTERM);
  SignalGroups(web_open_, SIGTERM);
  const auto deadline = Clock::now() + setup_.shutdown_grace;
  while (!calls_.empty() || !startups_.empty() || !web_open_.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd watched{signals_, POLLIN, 0};
    poll(&watched, 1, static_cast<int>(left.count()));
    for (signalfd_siginfo info{}; read(signals_, &info, sizeof info) == sizeof info;) {
    }
    ReapCalls();
  }
  SignalGroups(calls_, SIGKILL);
  SignalGroups(startups_, SIGKILL);
  SignalGroups(web_open_, SIGKILL);
  while (!calls_.empty() || !startups_.empty() || !web_open_.empty()) {
    int status = 0;
    const pid_t child = waitpid(-1, &status, 0);
    if (child < 0) break;
    if (const auto call = calls_.find(child); call != calls_.end()) {
      slots_.Free(call->second.node);
      calls_.erase(call);
    }
    if (const auto startup = startups_.find(child); startup != startups_.end()) {
      if (startup->second.link >= 0) close(startup->second.link);
      startups_.erase(startup);
    }
    if (const auto open = web_open_.find(child); open != web_open_.end()) {
      if (open->second >= 0) close(open->second);
      web_open_.erase(open);
    }
  }
  setup_.log("The server has stopped");
}

void CallServer::Reload() {
  limits_ = setup_.limits();
  slots_.Resize(limits_.nodes);
  setup_.log("Settings read again: " + std::to_string(limits_.nodes) + " node(s) for new calls");
}

}  // namespace kestovar::board
