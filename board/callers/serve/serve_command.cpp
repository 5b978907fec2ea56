#include "board/callers/serve/serve_command.h"

#include <unistd.h>

#include <csignal>
#include <ostream>

#include "board/callers/serve/call_server.h"
#include "board/callers/session/caller_call.h"
#include "board/callers/session/caller_session.h"
#include "board/callers/ssh/ssh_call.h"
#include "board/callers/ssh/ssh_host_key.h"
#include "board/charset/quoted.h"
#include "board/platform/run_as_user.h"
#include "board/platform/signal_flags.h"
#include "board/system/activity_log.h"
#include "board/system/arguments.h"
#include "board/system/node_numbers.h"
#include "board/system/system_directory.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "kestovar-board serve: ";
constexpr std::chrono::seconds kLoginIdle{60};
constexpr std::string_view kCannotTakeCalls =
    "The board cannot take calls just now. Please call again later.\r\n";

struct ServeLine {
  ListenAddress address;
  std::optional<ListenAddress> ssh_address;
  std::optional<std::string> system_directory;
  std::optional<std::string> user;  // --user: whom the server becomes once it listens
  bool help = false;
};

std::optional<ServeLine> ParseServeLine(const std::vector<std::string>& arguments,
                                        std::string& error) {
  ServeLine line;
  ArgumentReader reader(arguments);
  while (reader.Next()) {
    const std::string& argument = reader.argument();
    if (argument == "--help") {
      line.help = true;
    } else if (argument == "--sysdir") {
      if (!(line.system_directory = reader.Value(error))) return std::nullopt;
    } else if (argument == "--user") {
      if (!(line.user = reader.Value(error))) return std::nullopt;
    } else if (argument == "--listen") {
      const auto text = reader.Value(error);
      if (!text) return std::nullopt;
      const auto address = ParseListenAddress(*text, error);
      if (!address) return std::nullopt;
      line.address = *address;
    } else if (argument == "--ssh") {
      const auto text = reader.Value(error);
      if (!text) return std::nullopt;
      const auto address = ParseListenAddress(*text, error);
      if (!address) {
        error = "--ssh takes ADDR:PORT, such as 127.0.0.1:2222";
        return std::nullopt;
      }
      line.ssh_address = *address;
    } else {
      error = "no option or word \"" + QuotedForTerminal(argument) + "\" (see serve --help)";
      return std::nullopt;
    }
  }
  return line;
}

std::string ServeUsageText() {
  return "Usage: kestovar-board serve [--listen ADDR:PORT] [--ssh ADDR:PORT] [--sysdir DIR]\n"
         "                            [--user NAME]\n"
         "Opens the board to callers over telnet (default address 127.0.0.1:2323), and with\n"
         "--ssh over SSH too (the host key, SSHHOST.KEY in the system directory, is made on the\n"
         "first start; its fingerprint is printed at each start and by kestovar-board hostkey;\n"
         "callers log in with their board name and password, or a key of user set --add-key).\n"
         "One node\n"
         "and one process per call, up to Nodes of BOARD.CFG; a caller beyond them is told the\n"
         "board is busy. SIGTERM or SIGINT close the board (callers are told, their records\n"
         "saved); SIGHUP reads BOARD.CFG again for new calls. Says \"Listening on ADDR:PORT\"\n"
         "on standard error once callers can call.\n"
         "It does not run as root: started as root, it needs --user NAME, an unprivileged user\n"
         "it becomes (with that user's group alone) once it listens, so that a port below 1024\n"
         "can be had; the system directory is opened as that user, who should own it.\n";
}

// One call, in its own process: the settings as BOARD.CFG has them now. A call over SSH has
// `host_key`.
int ServeOneCall(const fs::path& directory, int socket, int node,
                 const std::optional<fs::path>& host_key = std::nullopt) {
  std::string error;
  auto settings = LoadBoardSettings(directory, error);
  if (!settings ||
      !PrepareNodeFolders(directory, static_cast<std::int16_t>(node), *settings, error)) {
    ActivityLog(directory / kActivityLogFile, static_cast<std::int16_t>(node))
        .Write("Call refused: " + error);
    (void)!write(socket, kCannotTakeCalls.data(), kCannotTakeCalls.size());
    close(socket);
    return 1;
  }
  CallSetup setup;
  setup.system_directory = directory;
  setup.settings = *settings;
  setup.login_idle = std::min<std::chrono::milliseconds>(
      kLoginIdle, std::chrono::seconds(settings->caller_idle_seconds));
  const CallerSessionSetup session_setup{directory, *settings, StopSignal()};
  // Until the session, a stop signal ends the call at once: there is nothing to save yet.
  setup.session = [&session_setup](CallerSession& session) {
    CatchStopSignals();
    return RunCallerSession(session, session_setup);
  };
  if (host_key) return ServeSshCall(socket, node, *host_key, setup);
  return ServeCall(socket, node, setup);
}

// Binds the listening socket, then gives up root for the user of --user; nothing of the system
// directory is read before. Refuses to go on as root.
bool ListenAsUser(const ServeLine& line, int& listener, int& ssh_listener, std::string& error) {
  std::optional<RunAsUser> user;
  if (line.user && !(user = FindRunAsUser(*line.user, error))) return false;
  const bool root = geteuid() == 0;
  if (root && !user) {
    error =
        "will not take calls as root: give --user NAME, an unprivileged user who owns the "
        "system directory (the port is bound first, so port 23 still works)";
    return false;
  }
  if (!root && user && user->uid != geteuid()) {
    error = "--user " + QuotedForTerminal(user->name) +
            ": only a server started as root can become another user";
    return false;
  }
  if ((listener = ListenOn(line.address, error)) < 0) return false;
  if (line.ssh_address && (ssh_listener = ListenOn(*line.ssh_address, error)) < 0) {
    close(listener);
    return false;
  }
  if (root && !BecomeUser(*user, error)) {
    close(listener);
    if (ssh_listener >= 0) close(ssh_listener);
    return false;
  }
  return true;
}

}  // namespace

int RunServeCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    const fs::path& shipped_system_directory) {
  std::string error;
  const auto line = ParseServeLine(arguments, error);
  if (!line) {
    err << kProgram << error << '\n';
    return kExitUsage;
  }
  if (line->help) {
    out << ServeUsageText();
    return kExitOrdinary;
  }
  int listener = -1;
  int ssh_listener = -1;
  if (!ListenAsUser(*line, listener, ssh_listener, error)) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  std::string made;
  const auto directory =
      ResolveSystemDirectory(line->system_directory, false, shipped_system_directory, made, error);
  if (!made.empty()) err << kProgram << made << '\n';
  auto settings = directory ? LoadBoardSettings(*directory, error) : std::nullopt;
  if (!settings) {
    err << kProgram << error << '\n';
    close(listener);
    if (ssh_listener >= 0) close(ssh_listener);
    return kExitError;
  }
  const auto serving = HoldServerLock(*directory, error);
  if (!serving) {
    err << kProgram << error << '\n';
    close(listener);
    if (ssh_listener >= 0) close(ssh_listener);
    return kExitError;
  }
  ServerSetup setup;
  setup.address = line->address;
  setup.hold_node = [path = *directory](int node) -> std::optional<OwnedFd> {
    std::string taken;
    auto hold = NodeHold::Take(path, node, "a call of kestovar-board serve", taken);
    if (!hold) return std::nullopt;
    return std::move(*hold).TakeLock();
  };
  int nodes = settings->nodes;
  // A BOARD.CFG spoilt meanwhile keeps the number of nodes the board has.
  setup.nodes = [&, path = *directory]() {
    std::string reload_error;
    if (const auto now = LoadBoardSettings(path, reload_error)) {
      nodes = now->nodes;
    } else {
      err << kProgram << reload_error << '\n' << std::flush;
    }
    return nodes;
  };
  setup.serve_call = [path = *directory, server_lock = serving->get()](int socket, int node) {
    close(server_lock);  // a call outliving a killed server does not keep a new one out
    return ServeOneCall(path, socket, node);
  };
  setup.log = [&err](std::string_view text) { err << kProgram << text << '\n' << std::flush; };
  if (line->ssh_address) {
    const auto key = EnsureSshHostKey(*directory, error);
    const auto fingerprint = key ? SshHostKeyFingerprint(*key, error) : std::nullopt;
    if (!fingerprint) {
      err << kProgram << error << '\n';
      return kExitError;
    }
    err << kProgram << "SSH host key " << *fingerprint << " (ED25519)\n" << std::flush;
    setup.ssh_address = line->ssh_address;
    setup.serve_ssh_call = [path = *directory, key = *key, server_lock = serving->get()](int socket,
                                                                                         int node) {
      close(server_lock);
      return ServeOneCall(path, socket, node, key);
    };
  }
  auto server = CallServer::Take(std::move(setup), listener, ssh_listener);
  return server->Run() == 0 ? kExitOrdinary : kExitError;
}

}  // namespace kestovar::board
