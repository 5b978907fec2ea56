#include "board/callers/serve/serve_command.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ostream>
#include <utility>

#include "board/callers/serve/call_server.h"
#include "board/callers/serve/program_hand_over.h"
#include "board/callers/serve/service_manager.h"
#include "board/callers/session/caller_call.h"
#include "board/callers/session/caller_session.h"
#include "board/callers/ssh/ssh_call.h"
#include "board/callers/ssh/ssh_host_key.h"
#include "board/charset/quoted.h"
#include "board/platform/signal_flags.h"
#include "board/system/activity_log.h"
#include "board/system/arguments.h"
#include "board/system/system_directory.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "kestovar-board serve: ";
constexpr std::chrono::seconds kLoginIdle{60};
constexpr std::string_view kCannotTakeCalls =
    "The board cannot take calls just now. Please call again later.\r\n";

struct ServeLine {
  std::vector<ListenAddress> addresses;  // none: the Listen lines of BOARD.CFG
  std::optional<ListenAddress> ssh_address;
  std::optional<std::string> system_directory;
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
    } else if (argument == "--listen") {
      const auto text = reader.Value(error);
      if (!text) return std::nullopt;
      const auto address = ParseListenAddress(*text, error);
      if (!address) {
        error = "--listen: " + error;
        return std::nullopt;
      }
      line.addresses.push_back(*address);
    } else if (argument == "--ssh") {
      const auto text = reader.Value(error);
      if (!text) return std::nullopt;
      const auto address = ParseListenAddress(*text, error);
      if (!address) {
        error = "--ssh: " + error;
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
  return "Usage: kestovar-board serve [--listen HOST:PORT]... [--ssh HOST:PORT] [--sysdir DIR]\n"
         "Opens the board to callers over telnet on the Listen lines of BOARD.CFG\n"
         "(Listen = telnet 0.0.0.0:23), or on each --listen given instead (default address\n"
         "127.0.0.1:2323; IPv6 as [::1]:2323), and over SSH too with --ssh or a line\n"
         "Listen = ssh HOST:PORT (the host key, SSHHOST.KEY in the system directory, is made on\n"
         "the first start; its fingerprint is printed at each start and by kestovar-board\n"
         "hostkey; callers log in with their board name and password, or a key of user set\n"
         "--add-key). One node and one process per call, up to Nodes\n"
         "of BOARD.CFG; a caller beyond them is told the board is busy. SIGTERM or SIGINT close\n"
         "the board (callers are told, their records saved); SIGHUP reads BOARD.CFG again for\n"
         "new calls (a BOARD.CFG with errors is reported and the old settings kept). Says\n"
         "\"Listening on HOST:PORT\" on standard error once callers can call, and tells a\n"
         "service manager (NOTIFY_SOCKET) it is ready; takes the listening sockets a service\n"
         "manager hands over (LISTEN_FDS) in place of the addresses.\n";
}

// One call, in its own process, on the settings the server last read. A call over SSH has
// `host_key`.
int ServeOneCall(const fs::path& directory, BoardSettings settings, int socket, int node,
                 const std::optional<fs::path>& host_key = std::nullopt) {
  std::string error;
  if (!PrepareNodeFolders(directory, static_cast<std::int16_t>(node), settings, error)) {
    ActivityLog(directory / kActivityLogFile, static_cast<std::int16_t>(node))
        .Write("Call refused: " + error);
    (void)!write(socket, kCannotTakeCalls.data(), kCannotTakeCalls.size());
    close(socket);
    return 1;
  }
  CallSetup setup;
  setup.system_directory = directory;
  setup.settings = settings;
  setup.login_idle = std::min<std::chrono::milliseconds>(
      kLoginIdle, std::chrono::seconds(settings.caller_idle_seconds));
  const CallerSessionSetup session_setup{directory, settings, StopSignal()};
  // Until the session, a stop signal ends the call at once: there is nothing to save yet.
  setup.session = [&session_setup](CallerSession& session) {
    CatchStopSignals();
    return RunCallerSession(session, session_setup);
  };
  if (host_key) return ServeSshCall(socket, node, *host_key, setup);
  return ServeCall(socket, node, setup);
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
  std::string made;
  const auto directory =
      ResolveSystemDirectory(line->system_directory, false, shipped_system_directory, made, error);
  if (!made.empty()) err << kProgram << made << '\n';
  auto settings = directory ? LoadBoardSettings(*directory, error) : std::nullopt;
  if (!settings) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  ServerSetup setup;
  setup.addresses = line->addresses;
  if (setup.addresses.empty()) {
    for (const ListenSetting& listen : settings->listen) {
      if (listen.way == "telnet") setup.addresses.push_back(listen.address);
    }
  }
  if (setup.addresses.empty()) setup.addresses.emplace_back();
  std::optional<ListenAddress> ssh_address = line->ssh_address;
  for (const ListenSetting& listen : settings->listen) {
    if (!ssh_address && listen.way == "ssh") ssh_address = listen.address;
  }
  setup.inherited = HandedOverSockets();
  // The settings every new call gets: read at the start and again on SIGHUP; a BOARD.CFG spoilt
  // meanwhile keeps the ones the board has.
  bool started = false;
  setup.nodes = [&, path = *directory]() {
    std::string reload_error;
    if (!std::exchange(started, true)) return static_cast<int>(settings->nodes);
    if (auto now = LoadBoardSettings(path, reload_error)) {
      settings = std::move(now);
    } else {
      err << kProgram << reload_error << "; the old settings were kept\n" << std::flush;
    }
    return static_cast<int>(settings->nodes);
  };
  setup.serve_call = [&settings, path = *directory](int socket, int node) {
    return ServeOneCall(path, *settings, socket, node);
  };
  setup.held = HandedOverNodes();
  setup.ready = [] {
    SayReadyToProgramBefore();
    NotifyServiceManager("READY=1\nMAINPID=" + std::to_string(getpid()) + "\nSTATUS=Taking calls");
  };
  // SIGUSR2: the program the path names now (an upgrade's) takes over with these arguments.
  setup.hand_over = [program = RunningProgram(), arguments](
                        const std::vector<ListeningSocket>& listeners,
                        const std::map<int, int>& held) {
    std::vector<std::string> again{"serve"};
    again.insert(again.end(), arguments.begin(), arguments.end());
    return StartNewProgram(program, again, listeners, held);
  };
  setup.log = [&err](std::string_view text) { err << kProgram << text << '\n' << std::flush; };
  // SSH callers, from --ssh or a Listen line, or from a socket handed over as "ssh".
  const bool ssh = ssh_address || std::any_of(setup.inherited.begin(), setup.inherited.end(),
                                              [](const ListeningSocket& s) { return s.ssh; });
  if (ssh) {
    const auto key = EnsureSshHostKey(*directory, error);
    const auto fingerprint = key ? SshHostKeyFingerprint(*key, error) : std::nullopt;
    if (!fingerprint) {
      err << kProgram << error << '\n';
      return kExitError;
    }
    err << kProgram << "SSH host key " << *fingerprint << " (ED25519)\n" << std::flush;
    setup.ssh_address = ssh_address;
    setup.serve_ssh_call = [&settings, path = *directory, key = *key](int socket, int node) {
      return ServeOneCall(path, *settings, socket, node, key);
    };
  }
  auto server = CallServer::Listen(std::move(setup), error);
  if (!server) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  return server->Run() == 0 ? kExitOrdinary : kExitError;
}

}  // namespace kestovar::board
