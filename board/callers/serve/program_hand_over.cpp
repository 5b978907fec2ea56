/*
 * Forks a child that execs another program, passing the listening sockets at fixed descriptor
 * numbers and the rest through environment variables. The functions at the end read those
 * variables back in the new process and remove them, so each gives its answer once. The parent
 * keeps the read end of a pipe: it yields READY, or end of file when the child fails before that.
 */
#include "board/callers/serve/program_hand_over.h"

#include "board/callers/serve/service_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kestovar::board {
namespace {

constexpr const char* kHeldVariable = "KESTOVAR_HELD_NODES";  // "NODE:PROCESS,..."
constexpr const char* kReadyVariable = "KESTOVAR_READY_FD";
constexpr const char* kServerLockVariable = "KESTOVAR_SERVER_LOCK_FD";
constexpr int kFirstHandedOver = 3;
constexpr int kAboveHandedOver = 64;  // where descriptors wait while the others move to 3...

// The text must be a number from end to end: "12" gives 12, while "", "12x" and a value too large
// for int give nothing.
std::optional<int> Whole(std::string_view text) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Nodes 2 and 5 held by processes 410 and 398 become "2:410,5:398".
std::string HeldText(const std::map<int, int>& held) {
  std::string text;
  for (const auto& [node, process] : held) {
    if (!text.empty()) text += ',';
    text += std::to_string(node) + ":" + std::to_string(process);
  }
  return text;
}

// In the child: the descriptors in place, the environment said, the signals unblocked, and the
// new program run; returns only when it could not be.
void RunNewProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::vector<ListeningSocket>& listeners, const std::map<int, int>& held,
                   int answer, int server_lock) {
  std::vector<int> moved;
  std::string names;  // which socket is which way in, as a service manager names them
  for (const ListeningSocket& listener : listeners) {
    // Copied high first because a listener may already sit in the target range: with listeners at
    // 4 and 3, moving 4 straight onto 3 would close the second before it was copied.
    moved.push_back(fcntl(listener.fd, F_DUPFD_CLOEXEC, kAboveHandedOver));
    names += (names.empty() ? "" : ":") + std::string(listener.ssh   ? kSshName
                                                      : listener.web ? kWebName
                                                                     : kTelnetName);
  }
  // Unlike the pipe's own end, this copy lacks close-on-exec and so survives into the new program;
  // its high number keeps it clear of the dup2 targets below.
  const int ready = fcntl(answer, F_DUPFD, kAboveHandedOver + static_cast<int>(listeners.size()));
  const int lock = server_lock < 0 ? -1 : fcntl(server_lock, F_DUPFD, ready + 1);
  for (std::size_t i = 0; i < moved.size(); ++i) {
    // dup2 leaves close-on-exec off its result, so these stay open across the exec while the high
    // copies close.
    if (moved[i] < 0 || dup2(moved[i], kFirstHandedOver + static_cast<int>(i)) < 0) return;
  }
  setenv("LISTEN_FDS", std::to_string(listeners.size()).c_str(), 1);
  // Exec keeps the process id, so the child's own id is the one the new program will have.
  setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
  setenv("LISTEN_FDNAMES", names.c_str(), 1);
  setenv(kHeldVariable, HeldText(held).c_str(), 1);
  setenv(kReadyVariable, std::to_string(ready).c_str(), 1);
  if (lock >= 0) setenv(kServerLockVariable, std::to_string(lock).c_str(), 1);
  sigset_t all;
  sigfillset(&all);
  // The signal mask survives exec, so signals left blocked here would stay blocked in the new
  // program.
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
}

}  // namespace

std::filesystem::path RunningProgram() {
  std::error_code failure;
  // An empty path on failure. Once the file is replaced the link's text ends in " (deleted)", so
  // the path has to be read before an upgrade.
  return std::filesystem::read_symlink("/proc/self/exe", failure);
}

int StartNewProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::vector<ListeningSocket>& listeners, const std::map<int, int>& held,
                    int server_lock) {
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(answer[0]);
    RunNewProgram(program, arguments, listeners, held, answer[1], server_lock);
    // Skips the exit handlers and stream buffers copied from the server by fork.
    _exit(127);
  }
  // While the parent held this end, a failed child would never show as end of file.
  close(answer[1]);
  if (child < 0) {
    close(answer[0]);
    return -1;
  }
  return answer[0];
}

std::map<int, int> HandedOverNodes() {
  std::map<int, int> held;
  const char* text = std::getenv(kHeldVariable);
  // Malformed entries are skipped one by one: "3:4100,x,5:0" yields only node 3. A repeated node
  // keeps its first process.
  for (std::string_view rest = text != nullptr ? text : ""; !rest.empty();) {
    const auto comma = rest.find(',');
    const auto entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    const auto node = Whole(entry.substr(0, colon));
    const auto process = Whole(entry.substr(colon + 1));
    if (node && process && *process > 0) held.emplace(*node, *process);
  }
  unsetenv(kHeldVariable);
  return held;
}

std::optional<int> HandedOverServerLock() {
  const char* text = std::getenv(kServerLockVariable);
  const auto fd = text != nullptr ? Whole(text) : std::nullopt;
  unsetenv(kServerLockVariable);
  // F_GETFD fails on a descriptor that is not open, so a leftover number yields nothing.
  if (!fd || *fd < 0 || fcntl(*fd, F_GETFD) < 0) return std::nullopt;
  return fd;
}

void SayReadyToProgramBefore() {
  const char* text = std::getenv(kReadyVariable);
  const auto fd = text != nullptr ? Whole(text) : std::nullopt;
  unsetenv(kReadyVariable);
  if (!fd || *fd < 0) return;
  (void)!write(*fd, "READY", 5);
  close(*fd);
}

}  // namespace kestovar::board
