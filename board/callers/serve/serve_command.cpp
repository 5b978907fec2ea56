#include "board/callers/serve/serve_command.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ostream>

#include "board/callers/serve/call_server.h"
#include "board/callers/session/caller_call.h"
#include "board/callers/session/caller_session.h"
#include "board/callers/ssh/ssh_call.h"
#include "board/callers/ssh/ssh_host_key.h"
#include "board/callers/web/socket_handover.h"
#include "board/callers/web/web_server.h"
#include "board/charset/quoted.h"
#include "board/online/online_record.h"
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

// Before the session there is nothing to save: a stop signal tells a telnet caller at the login
// that the board is closing and ends the call at once, by the signal (serve logs it).
constexpr std::string_view kClosingAtLogin = "\r\n\r\nThe board is closing. Goodbye.\r\n";
volatile std::sig_atomic_t g_login_socket = -1;

extern "C" void OnStopAtLogin(int signal_number) {
  if (g_login_socket >= 0) {
    (void)!write(g_login_socket, kClosingAtLogin.data(), kClosingAtLogin.size());
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void CatchStopAtLogin(int socket) {
  g_login_socket = socket;
  struct sigaction action {};
  action.sa_handler = OnStopAtLogin;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
    sigaction(signal_number, &action, nullptr);
}

struct ServeLine {
  ListenAddress address;
  std::optional<ListenAddress> ssh_address;
  std::optional<ListenAddress> web_address;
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
    } else if (argument == "--web") {
      const auto text = reader.Value(error);
      if (!text) return std::nullopt;
      const auto address = ParseListenAddress(*text, error);
      if (!address) {
        error = "--web takes ADDR:PORT, such as 127.0.0.1:8023";
        return std::nullopt;
      }
      line.web_address = *address;
    } else {
      error = "no option or word \"" + QuotedForTerminal(argument) + "\" (see serve --help)";
      return std::nullopt;
    }
  }
  return line;
}

std::string ServeUsageText() {
  return "Usage: kestovar-board serve [--listen ADDR:PORT] [--ssh ADDR:PORT] [--web ADDR:PORT]\n"
         "                            [--sysdir DIR] [--user NAME]\n"
         "Opens the board to callers over telnet (default address 127.0.0.1:2323), and with\n"
         "--ssh over SSH too (the host key, SSHHOST.KEY in the system directory, is made on the\n"
         "first start; its fingerprint is printed at each start and by kestovar-board hostkey;\n"
         "callers log in with their board name and password, or a key of user set --add-key).\n"
         "With --web, web browsers call at http://ADDR:PORT/ (a page with the board's terminal).\n"
         "One process per call, and a node once its caller has logged in (a web caller: once\n"
         "the page opens its socket), up to Nodes of BOARD.CFG; a caller beyond them is told\n"
         "the board is busy. Connections not logged in yet are limited by LoginTime,\n"
         "MaxStartups and PerSourceMaxStartups. SIGTERM or SIGINT close the board (callers are\n"
         "told, their records saved); SIGHUP reads BOARD.CFG again for new calls. Says\n"
         "\"Listening on ADDR:PORT\" on standard error once callers can call (and \"Listening\n"
         "for SSH on\" and \"Listening for web callers on\" for the others).\n"
         "It does not run as root: started as root, it needs --user NAME, an unprivileged user\n"
         "it becomes (with that user's group alone) once it listens, so that a port below 1024\n"
         "can be had; the system directory is opened as that user, who should own it.\n";
}

ServerLimits LimitsOf(const BoardSettings& settings) {
  ServerLimits limits;
  limits.nodes = settings.nodes;
  limits.start = settings.startups.start;
  limits.rate = settings.startups.rate;
  limits.full = settings.startups.full;
  limits.per_address = settings.startups_per_address;
  limits.login = std::chrono::seconds(settings.login_seconds);
  limits.registrations_per_address = settings.registrations_per_address;
  limits.registrations_per_hour = settings.registrations_per_hour;
  return limits;
}

// One call, in its own process: the settings as BOARD.CFG has them now. A call over SSH has
// `host_key`.
int ServeOneCall(const fs::path& directory, int socket, const CallerAddress& from,
                 StartupLink& link, const std::optional<fs::path>& host_key = std::nullopt) {
  const auto connected = std::chrono::steady_clock::now();
  std::string error;
  auto settings = LoadBoardSettings(directory, error);
  if (!settings) {
    ActivityLog(directory / kActivityLogFile, 0)
        .Write("Call from " + from.text + " refused: " + error);
    (void)!write(socket, kCannotTakeCalls.data(), kCannotTakeCalls.size());
    close(socket);
    return 1;
  }
  CallSetup setup;
  setup.system_directory = directory;
  setup.settings = *settings;
  setup.connected = connected;
  setup.from = from.text;
  setup.gate = &link;
  setup.take_node = [&link] { return link.TakeNode(); };
  // The node's folders, and the settings as the node sees them (its drives), once it has one.
  setup.prepare_node = [&directory, &settings](int node, std::string& why) {
    return PrepareNodeFolders(directory, static_cast<std::int16_t>(node), *settings, why);
  };
  setup.login_idle = std::min<std::chrono::milliseconds>(
      kLoginIdle, std::chrono::seconds(settings->caller_idle_seconds));
  // Until the session, a stop signal ends the call at once: there is nothing to save yet.
  setup.session = [&directory, &settings](CallerSession& session) {
    CatchStopSignals();
    const CallerSessionSetup session_setup{directory, *settings, StopSignal()};
    return RunCallerSession(session, session_setup);
  };
  if (host_key) return ServeSshCall(socket, *host_key, setup);
  CatchStopAtLogin(socket);
  return ServeCall(socket, setup);
}

// One web caller's call, once the page opened its socket and holds `node`.
int ServeOneWebCall(const fs::path& directory, WebConnection& connection, int node) {
  const auto connected = std::chrono::steady_clock::now();
  std::string error;
  auto settings = LoadBoardSettings(directory, error);
  if (!settings ||
      !PrepareNodeFolders(directory, static_cast<std::int16_t>(node), *settings, error)) {
    ActivityLog(directory / kActivityLogFile, static_cast<std::int16_t>(node))
        .Write("Call refused: " + error);
    connection.Write(kCannotTakeCalls);
    return 1;
  }
  CallSetup setup;
  setup.system_directory = directory;
  setup.settings = *settings;
  setup.connected = connected;
  setup.take_node = [node] { return std::optional<int>(node); };
  setup.node_before_login = node;
  setup.login_idle = std::min<std::chrono::milliseconds>(
      kLoginIdle, std::chrono::seconds(settings->caller_idle_seconds));
  setup.session = [&directory, &settings](CallerSession& session) {
    CatchStopSignals();
    const CallerSessionSetup session_setup{directory, *settings, StopSignal()};
    return RunCallerSession(session, session_setup);
  };
  connection.OfferFiles(NodeWorkFolder(directory, node) / kFileSocketName, node);
  return ServeCall(connection, setup);
}

void CloseAll(int (&listeners)[3]) {
  for (int& listener : listeners) {
    if (listener >= 0) close(listener);
    listener = -1;
  }
}

// Binds the listening sockets, then gives up root for the user of --user; nothing of the system
// directory is read before. Refuses to go on as root.
bool ListenAsUser(const ServeLine& line, int (&listeners)[3], std::string& error) {
  auto& [listener, ssh_listener, web_listener] = listeners;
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
  const bool bound =
      (listener = ListenOn(line.address, error)) >= 0 &&
      (!line.ssh_address || (ssh_listener = ListenOn(*line.ssh_address, error)) >= 0) &&
      (!line.web_address || (web_listener = ListenOn(*line.web_address, error)) >= 0);
  if (!bound || (root && !BecomeUser(*user, error))) {
    CloseAll(listeners);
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
  int listeners[3] = {-1, -1, -1};  // telnet, SSH, the web
  if (!ListenAsUser(*line, listeners, error)) {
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
    CloseAll(listeners);
    return kExitError;
  }
  const auto serving = HoldServerLock(*directory, error);
  if (!serving) {
    err << kProgram << error << '\n';
    CloseAll(listeners);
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
  ServerLimits limits = LimitsOf(*settings);
  // A BOARD.CFG spoilt meanwhile keeps the limits the board has.
  setup.limits = [&, path = *directory]() {
    std::string reload_error;
    if (const auto now = LoadBoardSettings(path, reload_error)) {
      limits = LimitsOf(*now);
    } else {
      err << LogTimestamp() << ' ' << kProgram << EscapedForLog(reload_error) << '\n' << std::flush;
    }
    return limits;
  };
  setup.serve_call = [path = *directory, server_lock = serving->get()](
                         int socket, const CallerAddress& from, StartupLink& link) {
    close(server_lock);  // a call outliving a killed server does not keep a new one out
    return ServeOneCall(path, socket, from, link);
  };
  setup.log = [&err](std::string_view text) {
    err << LogTimestamp() << ' ' << kProgram << EscapedForLog(text) << '\n' << std::flush;
  };
  setup.activity = [path = *directory](std::string_view text) {
    ActivityLog(path / kActivityLogFile, 0).Write(text);
  };
  setup.call_killed = [path = *directory](int node, int signal) {
    ActivityLog(path / kActivityLogFile, static_cast<std::int16_t>(node))
        .Write("Call ended by signal " + std::to_string(signal) + " (" + strsignal(signal) +
               "): the call's process was stopped before it could end the call");
  };
  if (line->ssh_address) {
    const auto key = EnsureSshHostKey(*directory, error);
    const auto fingerprint = key ? SshHostKeyFingerprint(*key, error) : std::nullopt;
    if (!fingerprint) {
      err << kProgram << error << '\n';
      return kExitError;
    }
    err << kProgram << "SSH host key " << *fingerprint << " (ED25519)\n" << std::flush;
    setup.ssh_address = line->ssh_address;
    setup.serve_ssh_call = [path = *directory, key = *key, server_lock = serving->get()](
                               int socket, const CallerAddress& from, StartupLink& link) {
      close(server_lock);
      return ServeOneCall(path, socket, from, link, key);
    };
  }
  std::optional<WebAssets> assets;
  if (line->web_address) {
    if (!(assets = WebAssets::Load(error))) {
      err << kProgram << error << '\n';
      return kExitError;
    }
    setup.web_address = line->web_address;
    setup.serve_web = [path = *directory, &assets, log = setup.log, server_lock = serving->get()](
                          int socket, NodeClaim& claim) {
      close(server_lock);
      WebSetup web;
      web.assets = &*assets;
      web.claim_node = [&claim] { return claim.Take(); };
      web.call = [&path](WebConnection& connection, int node) {
        return ServeOneWebCall(path, connection, node);
      };
      web.hand_over = [&path](const HandedSocket& handed) {
        const auto node = LinkNode(handed.path);
        return node && HandOverSocket(NodeWorkFolder(path, *node) / kFileSocketName, handed);
      };
      web.log = log;
      return ServeWebConnection(socket, web);
    };
  }
  auto server = CallServer::Take(std::move(setup), listeners[0], listeners[1], listeners[2]);
  return server->Run() == 0 ? kExitOrdinary : kExitError;
}

}  // namespace kestovar::board
