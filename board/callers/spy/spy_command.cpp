#include "board/callers/spy/spy_command.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>

#include "board/callers/spy/spy_point.h"
#include "board/callers/spy/spy_protocol.h"
#include "board/charset/quoted.h"
#include "board/platform/owned_fd.h"
#include "board/platform/signal_flags.h"
#include "board/system/arguments.h"
#include "board/system/board_settings.h"
#include "board/system/system_directory.h"
#include "board/terminal/terminal.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "kestovar-board spy: ";
constexpr int kAnswerWaitMs = 5000;

constexpr const char* kUsage =
    "Usage: kestovar-board spy N [--sysdir DIR]\n"
    "Shows caller's node N in this terminal as the node's local console: the caller's screen\n"
    "here, the keys typed here to the node. Alt-X opens the sysop screen on the node (the\n"
    "caller sees it too). Ctrl-] alone detaches; the call goes on. Only the owner of the\n"
    "system directory (or root) may watch a node, and one at a time.\n"
    "  --sysdir DIR   the system directory (default: $XDG_DATA_HOME/kestovar,\n"
    "                 else ~/.local/share/kestovar)\n"
    "  --help         show this text\n"
    "Exit codes: 0 detached or the call ended, 1 failed (no caller on the node, refused),\n"
    "2 a bad command line.\n";

struct SpyLine {
  int node = 0;
  std::optional<std::string> system_directory;
  bool help = false;
};

std::optional<int> ParseNode(const std::string& text) {
  int node = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), node);
  if (failure != std::errc() || end != text.data() + text.size() || node < 1) return std::nullopt;
  return node;
}

std::optional<SpyLine> ParseSpyLine(const std::vector<std::string>& arguments, std::string& error) {
  SpyLine line;
  ArgumentReader reader(arguments);
  while (reader.Next()) {
    const std::string& argument = reader.argument();
    if (argument == "--help" && reader.IsOption()) {
      line.help = true;
    } else if (argument == "--sysdir" && reader.IsOption()) {
      if (!(line.system_directory = reader.Value(error))) return std::nullopt;
    } else if (const auto node = reader.IsOption() ? std::nullopt : ParseNode(argument);
               node && line.node == 0) {
      line.node = *node;
    } else {
      error = "no option or node \"" + QuotedForTerminal(argument) + "\"";
      return std::nullopt;
    }
  }
  if (line.node == 0 && !line.help) {
    error = "which node? (a number)";
    return std::nullopt;
  }
  return line;
}

// Connects to the node's socket; nothing, and why in `error`, when nobody answers there.
OwnedFd Connect(const fs::path& path, int node, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = path.native();
  if (name.size() >= sizeof(address.sun_path)) {
    error = "the path of node " + std::to_string(node) + "'s socket is too long: \"" +
            QuotedForTerminal(name) + "\"";
    return OwnedFd();
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  OwnedFd spy(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (spy.get() >= 0 &&
      connect(spy.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return spy;
  }
  const int why = errno;
  if (why == ENOENT || why == ECONNREFUSED) {
    error = "node " + std::to_string(node) + " has no caller on line (nothing listens at \"" +
            QuotedForTerminal(name) + "\")";
  } else {
    error = "cannot reach node " + std::to_string(node) + " at \"" + QuotedForTerminal(name) +
            "\": " + std::strerror(why);
  }
  return OwnedFd();
}

// The node's answer to the header: empty when it took the spy, else why not.
std::string ReadAnswer(const OwnedFd& spy) {
  pollfd watched{spy.get(), POLLIN, 0};
  if (poll(&watched, 1, kAnswerWaitMs) <= 0) return "the node did not answer";
  std::array<char, kSpyRecordLimit> record{};
  const ssize_t got = recv(spy.get(), record.data(), record.size(), 0);
  if (got <= 0) return "the node closed the connection";
  std::string_view answer(record.data(), static_cast<std::size_t>(got));
  if (answer == kSpyAccepted) return {};
  if (answer.starts_with(kSpyRefused)) answer.remove_prefix(kSpyRefused.size());
  if (answer.ends_with('\n')) answer.remove_suffix(1);
  return QuotedForTerminal(answer);
}

bool SendRecord(const OwnedFd& spy, char kind, std::string_view body) {
  while (true) {
    std::string record(1, kind);
    record += body.substr(0, kSpyRecordLimit - 1);
    if (send(spy.get(), record.data(), record.size(), MSG_NOSIGNAL) < 0 && errno != EINTR) {
      return false;
    }
    if (body.size() < kSpyRecordLimit) return true;
    body.remove_prefix(kSpyRecordLimit - 1);
  }
}

std::pair<int, int> SizeOf(const Terminal& terminal) {
  const auto [columns, rows] = terminal.Size();
  return columns > 0 && rows > 0
             ? std::pair{std::min(columns, kSpyLargestSide), std::min(rows, kSpyLargestSide)}
             : std::pair{80, 25};
}

enum class RelayEnd { kDetached, kCallEnded };

// Relays the terminal's keys to the node and the node's screen to the terminal. SIGWINCH is
// blocked but for the wait, so that a resize is never missed between a look and the wait.
RelayEnd Relay(Terminal& terminal, const OwnedFd& spy, int in_fd) {
  sigset_t winch;
  sigset_t during_wait;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, &during_wait);
  sigdelset(&during_wait, SIGWINCH);
  std::array<char, kSpyRecordLimit> record{};
  while (true) {
    if (*Resized() != 0) {
      *Resized() = 0;
      const auto [columns, rows] = SizeOf(terminal);
      SendRecord(spy, kSpyWindow, SpySizeText(columns, rows));
    }
    std::array<pollfd, 2> watched{pollfd{in_fd, POLLIN, 0}, pollfd{spy.get(), POLLIN, 0}};
    if (ppoll(watched.data(), watched.size(), nullptr, &during_wait) < 0) continue;
    if (watched[1].revents != 0) {
      const ssize_t got = recv(spy.get(), record.data(), record.size(), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return RelayEnd::kCallEnded;
      if (got > 0) terminal.Write({record.data(), static_cast<std::size_t>(got)});
    }
    if (watched[0].revents != 0) {
      const std::string keys = terminal.ReadAvailable();
      if (terminal.AtEnd() || keys == std::string_view(&kSpyDetachKey, 1)) {
        return RelayEnd::kDetached;
      }
      if (!keys.empty() && !SendRecord(spy, kSpyKeys, keys)) return RelayEnd::kCallEnded;
    }
  }
}

}  // namespace

int RunSpyCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                  const fs::path& shipped_system_directory) {
  std::string error;
  const auto line = ParseSpyLine(arguments, error);
  if (!line) {
    err << kProgram << error << " (see kestovar-board spy --help)\n";
    return kExitUsage;
  }
  if (line->help) {
    out << kUsage;
    return kExitOrdinary;
  }
  std::string made;
  const auto directory =
      ResolveSystemDirectory(line->system_directory, false, shipped_system_directory, made, error);
  const auto settings = directory ? LoadBoardSettings(*directory, error) : std::nullopt;
  if (!settings) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  const std::string node = std::to_string(line->node);
  const OwnedFd spy = Connect(SpySocketPath(*directory, line->node), line->node, error);
  if (spy.get() < 0) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  auto terminal = Terminal::Open(STDIN_FILENO, STDOUT_FILENO, &error);
  if (!terminal) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  const auto [columns, rows] = SizeOf(*terminal);
  const auto charset =
      settings->cp437_terminal ? ScreenChannel::Charset::kCp437 : ScreenChannel::Charset::kUtf8;
  const std::string header = SpyHeaderLine({columns, rows, charset});
  (void)!send(spy.get(), header.data(), header.size(), MSG_NOSIGNAL);
  if (const std::string refused = ReadAnswer(spy); !refused.empty()) {
    terminal.reset();  // put back before the message
    err << kProgram << refused << '\n';
    return kExitError;
  }
  CatchResize();  // the relay sends the new size
  terminal->Leave("Watching node " + node + ": Ctrl-] detaches.\n");
  terminal->Resume();
  terminal->Write("\x1b[H\x1b[2J");
  const RelayEnd end = Relay(*terminal, spy, STDIN_FILENO);
  terminal->Leave(end == RelayEnd::kDetached ? "detached from node " + node + "; the call goes on\n"
                                             : "node " + node + "'s call ended\n");
  return kExitOrdinary;
}

}  // namespace kestovar::board
