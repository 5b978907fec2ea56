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

#include <algorithm>
#include <cerrno>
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
  const sigset_t set = ServerSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // An upgrade's SIGUSR2 sent to the whole service must not end the calls on line.
  signal(SIGUSR2, SIG_IGN);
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
    {4, "too many web connections from their address"},
    {5, "too many web connections"},
};

// What a browser's connection past the web's caps hears.
constexpr std::string_view kWebTurnedAway =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 44\r\nRetry-After: 5\r\nConnection: close\r\n\r\n"
    "The board is busy. Please call again later.\n";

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

}  // namespace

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

std::unique_ptr<CallServer> CallServer::Listen(ServerSetup setup, std::string& error) {
  std::vector<ListeningSocket> listeners = std::move(setup.inherited);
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
  // Each wake-up takes every connection waiting, until none is left.
  for (const ListeningSocket& listener : listeners) {
    fcntl(listener.fd, F_SETFL, fcntl(listener.fd, F_GETFL) | O_NONBLOCK);
  }
  return std::unique_ptr<CallServer>(new CallServer(std::move(setup), std::move(listeners)));
}

CallServer::CallServer(ServerSetup setup, std::vector<ListeningSocket> listeners)
    : setup_(std::move(setup)),
      limits_(setup_.limits()),
      listeners_(std::move(listeners)),
      spare_(OpenSpare()),
      slots_(limits_.nodes),
      last_summary_(Clock::now() - kSummaryEvery),
      random_(std::random_device{}()) {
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

void CallServer::ReapHeld(const std::vector<pollfd>& watched, std::size_t first, std::size_t end) {
  for (std::size_t i = first; i < end; ++i) {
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
  for (const auto& [process, page] : pages_) {
    if (page.link >= 0) close(page.link);
  }
  if (signals_ >= 0) close(signals_);
  if (spare_ >= 0) close(spare_);
  for (const auto& [process, startup] : startups_) close(startup.link);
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
  std::vector<int> processes;  // whose link each watched entry past the listeners is
  std::vector<int> pages;      // web processes, not calls yet, whose links follow the calls'
  // After a hand-over the server goes on until the calls it started have ended.
  const auto finished = [this] {
    return handed_over_ && calls_.empty() && startups_.empty() && pages_.empty();
  };
  for (bool stopping = false; !stopping && !finished();) {
    const bool accepting = Clock::now() >= accept_again_;
    watched.assign(1, {signals_, POLLIN, 0});
    for (const ListeningSocket& listener : listeners_) {
      watched.push_back({accepting ? listener.fd : -1, POLLIN, 0});
    }
    const std::size_t first_held = watched.size();
    for (const auto& [watch, node] : held_) watched.push_back({watch, POLLIN, 0});
    const std::size_t first_link = watched.size();
    processes.clear();
    for (const auto& [process, startup] : startups_) {
      watched.push_back({startup.link, POLLIN, 0});
      processes.push_back(process);
    }
    const std::size_t first_page = watched.size();
    pages.clear();
    for (const auto& [process, page] : pages_) {
      if (page.link < 0) continue;
      watched.push_back({page.link, POLLIN, 0});
      pages.push_back(process);
    }
    if (poll(watched.data(), watched.size(), WaitMilliseconds()) < 0 && errno != EINTR) break;
    if (watched[0].revents & POLLIN) {
      for (signalfd_siginfo info{}; read(signals_, &info, sizeof info) == sizeof info;) {
        if (info.ssi_signo == SIGHUP) Reload();
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stopping = true;
        if (info.ssi_signo == SIGUSR2 && !handed_over_ && !stopping) handed_over_ = HandOver();
      }
    }
    ReapHeld(watched, first_held, first_link);
    for (std::size_t i = 0; i < processes.size(); ++i) {
      if (watched[first_link + i].revents & POLLIN) Answer(processes[i]);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (watched[first_page + i].revents != 0) AnswerPage(pages[i]);
    }
    ReapCalls();
    // The listeners are gone once handed over.
    for (std::size_t i = 1; i < first_held && !stopping && !handed_over_; ++i) {
      if (watched[i].revents & POLLIN) AcceptAll(listeners_[i - 1]);
    }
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
void CallServer::AcceptAll(const ListeningSocket& way) {
  const int listener = way.fd;
  const ServerSetup::ServeCallFunction& serve = way.web   ? setup_.serve_web
                                                : way.ssh ? setup_.serve_ssh_call
                                                          : setup_.serve_call;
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
        if (dropped >= 0) TurnAway(dropped, TurnedAway::kNoDescriptor, way.web);
        spare_ = OpenSpare();
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        accept_again_ = Clock::now() + kDescriptorPause;
      }
      return;  // EAGAIN: none waits
    }
    const CallerAddress from = AddressOf(address);
    // A web connection is no call until its page opens the caller's socket.
    if (const auto refused = way.web ? AdmitPage(from) : Admit(from)) {
      TurnAway(socket, *refused, way.web);
      continue;
    }
    const int yes = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const auto process = StartProcess(socket, from, way.web, serve);
    close(socket);
    if (!process || way.web) continue;  // a web connection's line comes when it starts a call
    setup_.log("Call from " + from.text + " (" + (way.ssh ? "ssh" : "telnet") + "): process " +
               std::to_string(*process));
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

// Nothing when a browser's new connection from `from` may be served; else why not. Each address
// has a share of its own, so that one cannot keep the others' browsers from the page.
std::optional<CallServer::TurnedAway> CallServer::AdmitPage(const CallerAddress& from) const {
  if (pages_.size() >= kWebConnections) return TurnedAway::kTooManyPages;
  const auto from_address = std::count_if(pages_.begin(), pages_.end(), [&](const auto& entry) {
    return entry.second.from.key == from.key;
  });
  if (from_address >= limits_.web_per_address) return TurnedAway::kPagesFromAddress;
  return std::nullopt;
}

void CallServer::TurnAway(int socket, TurnedAway why, bool web) {
  // Best effort: the caller is told, and the server never waits on a slow one.
  fcntl(socket, F_SETFL, O_NONBLOCK);
  const std::string_view text = !web                  ? std::string_view(setup_.turned_away_text)
                                : setup_.web_over_tls ? std::string_view()
                                                      : kWebTurnedAway;
  (void)!write(socket, text.data(), text.size());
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

std::optional<int> CallServer::StartProcess(int socket, const CallerAddress& from, bool web,
                                            const ServerSetup::ServeCallFunction& serve) {
  int link[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) {
    TurnAway(dup(socket), TurnedAway::kNoDescriptor, web);
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(link[0]);
    close(link[1]);
    TurnAway(dup(socket), TurnedAway::kNoProcess, web);
    return std::nullopt;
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
  if (web) {
    pages_.emplace(child, WebPage{link[0], from});
  } else {
    startups_.emplace(child, Startup{link[0], from, Clock::now()});
  }
  return child;
}

void CallServer::CloseServerSide() {
  setpgid(0, 0);
  for (const ListeningSocket& listener : listeners_) close(listener.fd);
  for (const auto& [watch, held_node] : held_) close(watch);
  close(signals_);
  if (spare_ >= 0) close(spare_);
  for (const auto& [process, startup] : startups_) {
    if (startup.link >= 0) close(startup.link);
  }
  for (const auto& [process, page] : pages_) {
    if (page.link >= 0) close(page.link);
  }
  RestoreSignals();
}

// A web connection's process asks once, when its page opens the caller's socket, to start a call;
// admitted, it is one not logged in yet from then on, its login's time counted from now.
void CallServer::AnswerPage(int process) {
  const auto found = pages_.find(process);
  WebPage& page = found->second;
  const auto request = ReadStartupRequest(page.link);
  std::optional<TurnedAway> refused;
  if (request && request->ask == StartupAsk::kStart && !(refused = Admit(page.from))) {
    AnswerStartup(page.link, 1);
    startups_.emplace(process, Startup{page.link, page.from, Clock::now()});
    setup_.log("Call from " + page.from.text + " (web): process " + std::to_string(process));
    pages_.erase(found);
    return;
  }
  // Refused, or out of turn: the process hears nothing more and ends as a page's connection.
  if (refused) {
    AnswerStartup(page.link, 0);
    ++turned_away_[*refused];
  }
  close(page.link);
  page.link = -1;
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
    case StartupAsk::kStart:  // a call started already
      AnswerStartup(startup.link, 0);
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
  // After a hand-over the new program gives the nodes; this one still may when the node locks
  // of the system directory say which are free.
  if (handed_over_ && !setup_.hold_node) return std::nullopt;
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
    if (const auto page = pages_.find(child); page != pages_.end()) {
      if (page->second.link >= 0) close(page->second.link);
      pages_.erase(page);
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
  for (const ListeningSocket& listener : listeners_) close(listener.fd);
  listeners_.clear();
  SignalGroups(calls_, SIGTERM);
  SignalGroups(startups_, SIGTERM);
  SignalGroups(pages_, SIGTERM);
  const auto deadline = Clock::now() + setup_.shutdown_grace;
  while (!calls_.empty() || !startups_.empty() || !pages_.empty()) {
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
  SignalGroups(pages_, SIGKILL);
  while (!calls_.empty() || !startups_.empty() || !pages_.empty()) {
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
    if (const auto page = pages_.find(child); page != pages_.end()) {
      if (page->second.link >= 0) close(page->second.link);
      pages_.erase(page);
    }
  }
  setup_.log("The server has stopped");
}

// Starts the new program and waits for its word that it listens; only then are the listening
// sockets (and the nodes of the calls before) its alone, and this server takes no more calls.
bool CallServer::HandOver() {
  if (!setup_.hand_over) return false;
  std::map<int, int> held = held_processes_;
  for (const auto& [process, call] : calls_) held.emplace(process, call.node);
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
  setup_.log("Handed over to the new program; " + std::to_string(calls_.size() + startups_.size()) +
             " call(s) on line finish here");
  return true;
}

void CallServer::Reload() {
  limits_ = setup_.limits();
  slots_.Resize(limits_.nodes);
  setup_.log("Settings read again: " + std::to_string(limits_.nodes) + " node(s) for new calls");
}

}  // namespace kestovar::board
