#include "board/callers/serve/serve_command.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ostream>
#include <utility>

#include "board/callers/serve/call_server.h"
#include "board/callers/serve/program_hand_over.h"
#include "board/callers/serve/service_manager.h"
#include "board/callers/session/caller_call.h"
#include "board/callers/session/caller_session.h"
#include "board/callers/ssh/ssh_call.h"
#include "board/callers/ssh/ssh_host_key.h"
#include "board/callers/web/socket_handover.h"
#include "board/callers/web/tls_connection.h"
#include "board/callers/web/tls_files.h"
#include "board/callers/web/web_server.h"
#include "board/charset/quoted.h"
#include "board/charset/text.h"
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
  std::vector<ListenAddress> addresses;  // none: the Listen lines of BOARD.CFG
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
    } else if (argument == "--web") {
      const auto text = reader.Value(error);
      if (!text) return std::nullopt;
      const auto address = ParseListenAddress(*text, error);
      if (!address) {
        error = "--web: " + error;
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
  return "Usage: kestovar-board serve [--listen HOST:PORT]... [--ssh HOST:PORT] [--web HOST:PORT]\n"
         "                            [--sysdir DIR] [--user NAME]\n"
         "Opens the board to callers over telnet on the Listen lines of BOARD.CFG\n"
         "(Listen = telnet 0.0.0.0:23, Listen = ssh HOST:PORT, Listen = web HOST:PORT), or on\n"
         "each --listen given instead (default address 127.0.0.1:2323; IPv6 as [::1]:2323).\n"
         "SIGHUP keeps the settings it had when BOARD.CFG has errors; SIGUSR2 hands the\n"
         "listening sockets to the program now installed. It tells a service manager\n"
         "(NOTIFY_SOCKET) it is ready, and takes the sockets one hands over (LISTEN_FDS;\n"
         "named ssh or web in LISTEN_FDNAMES, else telnet), listening itself on the others.\n"
         "With --ssh over SSH too (the host key, SSHHOST.KEY in the system directory, is made on "
         "the\n"
         "first start; its fingerprint is printed at each start and by kestovar-board hostkey;\n"
         "callers log in with their board name and password, or a key of user set --add-key).\n"
         "With --web, web browsers call at http://ADDR:PORT/ (a page with the board's terminal),\n"
         "or at https://ADDR:PORT/ alone when BOARD.CFG names WebCertificate and WebKey.\n"
         "One process per call, and a node once its caller has logged in, up to Nodes of\n"
         "BOARD.CFG; a caller beyond them is told the board is busy. Connections not logged in\n"
         "yet (a web caller's once its page opens its socket) are limited by LoginTime,\n"
         "MaxStartups and PerSourceMaxStartups; a browser's connections for the page by\n"
         "WebConnectionsPerAddress, and its requests to the names of WebHost. SIGTERM or\n"
         "SIGINT close the board (callers are told, their records saved); SIGHUP reads\n"
         "BOARD.CFG again for new calls. Says \"Listening on ADDR:PORT\" on standard error\n"
         "once callers can call (and \"Listening for SSH on\" and \"Listening for web\n"
         "callers on\" for the others).\n"
         "It does not run as root: started as root, it needs --user NAME, an unprivileged user\n"
         "it becomes (with that user's group alone) once it listens, so that a port below 1024\n"
         "can be had; the system directory is read as that user, who should own it.\n";
}

ServerLimits LimitsOf(const BoardSettings& settings) {
  ServerLimits limits;
  limits.nodes = settings.nodes;
  limits.start = settings.startups.start;
  limits.rate = settings.startups.rate;
  limits.full = settings.startups.full;
  limits.per_address = settings.startups_per_address;
  limits.web_per_address = settings.web_connections_per_address;
  limits.login = std::chrono::seconds(settings.login_seconds);
  limits.registrations_per_address = settings.registrations_per_address;
  limits.registrations_per_hour = settings.registrations_per_hour;
  return limits;
}

// The settings a call starts from: BOARD.CFG as it is now, or, when it has errors, the ones the
// server last read (and the log says so).
BoardSettings CallSettings(const fs::path& directory, const BoardSettings& settings_read) {
  std::string error;
  if (auto now = LoadBoardSettings(directory, error)) return std::move(*now);
  ActivityLog(directory / kActivityLogFile, 0).Write(error + "; the old settings were kept");
  return settings_read;
}

// What one call, in its own process, starts from: `settings`, and `link` to the server until the
// caller has logged in and has a node.
CallSetup SetupOfCall(const fs::path& directory, BoardSettings& settings, const CallerAddress& from,
                      StartupLink& link) {
  CallSetup setup;
  setup.system_directory = directory;
  setup.settings = settings;
  setup.connected = std::chrono::steady_clock::now();
  setup.from = from.text;
  setup.gate = &link;
  setup.take_node = [&link] { return link.TakeNode(); };
  // The node's folders, and the settings as the node sees them (its drives), once it has one.
  setup.prepare_node = [&directory, &settings](int node, std::string& why) {
    return PrepareNodeFolders(directory, static_cast<std::int16_t>(node), settings, why);
  };
  setup.login_idle = std::min<std::chrono::milliseconds>(
      kLoginIdle, std::chrono::seconds(settings.caller_idle_seconds));
  // Until the session, a stop signal ends the call at once: there is nothing to save yet.
  setup.session = [&directory, &settings](CallerSession& session) {
    CatchStopSignals();
    const CallerSessionSetup session_setup{directory, settings, StopSignal()};
    return RunCallerSession(session, session_setup);
  };
  return setup;
}

// One call, in its own process. A call over SSH has `host_key`.
int ServeOneCall(const fs::path& directory, const BoardSettings& settings_read, int socket,
                 const CallerAddress& from, StartupLink& link,
                 const std::optional<fs::path>& host_key = std::nullopt) {
  BoardSettings settings = CallSettings(directory, settings_read);
  const CallSetup setup = SetupOfCall(directory, settings, from, link);
  if (host_key) return ServeSshCall(socket, *host_key, setup);
  CatchStopAtLogin(socket);
  return ServeCall(socket, setup);
}

// A web caller's call, once the page opened its socket and the server admitted it: a login as
// any caller's, then a node, where the call offers the page its downloads and uploads.
int ServeOneWebCall(const fs::path& directory, const BoardSettings& settings_read,
                    WebConnection& connection, const CallerAddress& from, StartupLink& link) {
  BoardSettings settings = CallSettings(directory, settings_read);
  CallSetup setup = SetupOfCall(directory, settings, from, link);
  setup.prepare_node = [&directory, &settings, &connection](int node, std::string& why) {
    if (!PrepareNodeFolders(directory, static_cast<std::int16_t>(node), settings, why)) {
      return false;
    }
    connection.OfferFiles(NodeWorkFolder(directory, node) / kFileSocketName, node);
    return true;
  };
  return ServeCall(connection, setup);
}

// Whether `host` (a Listen line's) is reachable from this machine alone.
bool IsLoopbackHost(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1" || EqualsNoCase(host, "localhost");
}

void CloseAll(std::vector<ListeningSocket>& listeners) {
  for (const ListeningSocket& listener : listeners) close(listener.fd);
  listeners.clear();
}

// Whether one of `listeners` takes web callers.
bool ServesWeb(const std::vector<ListeningSocket>& listeners) {
  return std::any_of(listeners.begin(), listeners.end(),
                     [](const ListeningSocket& listener) { return listener.web; });
}

// The web way in's certificate and key, when BOARD.CFG names them and serve takes web callers;
// false (and `error`) when they cannot be used.
bool ReadWebTls(const WebTlsFiles& files, const std::vector<ListeningSocket>& listeners,
                std::optional<WebTls>& web_tls, std::ostream& err, std::string& error) {
  if (!ServesWeb(listeners)) return true;
  web_tls = WebTls::Read(files, error);
  if (!error.empty()) return false;
  if (web_tls) err << kProgram << web_tls->Describe() << '\n' << std::flush;
  return true;
}

// Who the server runs as: nothing for the user it was started as; `error` set when it will not
// run (as root without --user, or --user naming another user when not started as root).
std::optional<RunAsUser> UserToBecome(const ServeLine& line, std::string& error) {
  std::optional<RunAsUser> user;
  if (line.user && !(user = FindRunAsUser(*line.user, error))) return std::nullopt;
  const bool root = geteuid() == 0;
  if (root && !user) {
    error =
        "will not take calls as root: give --user NAME, an unprivileged user who owns the "
        "system directory (the port is bound first, so port 23 still works)";
    return std::nullopt;
  }
  if (!root && user && user->uid != geteuid()) {
    error = "--user " + QuotedForTerminal(user->name) +
            ": only a server started as root can become another user";
    return std::nullopt;
  }
  return root ? user : std::nullopt;
}

// The server lock the program before an upgrade handed over; nothing (and `error` empty) when
// none was.
std::optional<OwnedFd> AdoptedServerLock(const fs::path& directory, std::string& error) {
  const auto fd = HandedOverServerLock();
  if (!fd) return std::nullopt;
  return AdoptServerLock(directory, OwnedFd(*fd), error);
}

// The listening sockets: those handed over (a service manager's, or the program before an
// upgrade's), and for each way in that none of them is, bound here: telnet on `addresses`, SSH and
// the web on their addresses. So a socket unit for the telnet port leaves the SSH and web lines
// in use.
bool OpenListeners(const std::vector<ListenAddress>& addresses,
                   const std::optional<ListenAddress>& ssh_address,
                   const std::optional<ListenAddress>& web_address,
                   std::vector<ListeningSocket>& listeners, std::string& error) {
  listeners = HandedOverSockets();
  const auto handed = [&](auto is_way) { return std::ranges::any_of(listeners, is_way); };
  const bool telnet_handed = handed([](const ListeningSocket& s) { return !s.ssh && !s.web; });
  const bool ssh_handed = handed([](const ListeningSocket& s) { return s.ssh; });
  const bool web_handed = handed([](const ListeningSocket& s) { return s.web; });
  bool bound = true;
  if (!telnet_handed) {
    for (const ListenAddress& address : addresses) {
      if (!(bound = ListenOn(address, {}, listeners, error))) break;
    }
  }
  if (bound && ssh_address && !ssh_handed) {
    bound = ListenOn(*ssh_address, {-1, true}, listeners, error);
  }
  if (bound && web_address && !web_handed) {
    bound = ListenOn(*web_address, {-1, false, true}, listeners, error);
  }
  if (!bound) CloseAll(listeners);
  return bound;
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
  error.clear();
  const auto user = UserToBecome(*line, error);
  if (!error.empty()) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  // The system directory and BOARD.CFG (its Listen lines) are read with the rights of the user
  // the server becomes, though the ports are bound as root after.
  std::string made;
  std::optional<fs::path> directory;
  std::optional<BoardSettings> settings;
  {
    const ActingAsUser acting(user);
    if (!acting.acting()) {
      err << kProgram << "cannot act as " << user->name << ": " << std::strerror(errno) << '\n';
      return kExitError;
    }
    directory = ResolveSystemDirectory(line->system_directory, false, shipped_system_directory,
                                       made, error);
    settings = directory ? LoadBoardSettings(*directory, error) : std::nullopt;
  }
  if (!made.empty()) err << kProgram << made << '\n';
  if (!settings) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  std::vector<ListenAddress> addresses = line->addresses;
  std::optional<ListenAddress> ssh_address = line->ssh_address;
  std::optional<ListenAddress> web_address = line->web_address;
  for (const ListenSetting& listen : settings->listen) {
    if (line->addresses.empty() && listen.way == "telnet") addresses.push_back(listen.address);
    if (!line->ssh_address && !ssh_address && listen.way == "ssh") ssh_address = listen.address;
    if (!line->web_address && !web_address && listen.way == "web") web_address = listen.address;
  }
  if (addresses.empty()) addresses.emplace_back();
  std::vector<ListeningSocket> listeners;
  // The TLS files are read as the user serve starts as (root can read a key of root's alone),
  // with the ports bound and before it becomes --user.
  std::optional<WebTls> web_tls;
  if (!OpenListeners(addresses, ssh_address, web_address, listeners, error) ||
      !ReadWebTls(settings->web_tls, listeners, web_tls, err, error) ||
      (user && !BecomeUser(*user, error))) {
    CloseAll(listeners);
    err << kProgram << error << '\n';
    return kExitError;
  }
  const bool serves_web = ServesWeb(listeners);
  // After an upgrade the program before hands its server lock over with the sockets.
  auto serving = AdoptedServerLock(*directory, error);
  if (!serving && error.empty()) serving = HoldServerLock(*directory, error);
  if (!serving) {
    err << kProgram << error << '\n';
    CloseAll(listeners);
    return kExitError;
  }
  ServerSetup setup;
  setup.inherited = std::move(listeners);
  const auto handed_over = [&setup](bool ListeningSocket::*way) {
    return std::any_of(setup.inherited.begin(), setup.inherited.end(),
                       [way](const ListeningSocket& socket) { return socket.*way; });
  };
  setup.hold_node = [path = *directory](int node) -> std::optional<OwnedFd> {
    std::string taken;
    auto hold = NodeHold::Take(path, node, "a call of kestovar-board serve", taken);
    if (!hold) return std::nullopt;
    return std::move(*hold).TakeLock();
  };
  // The settings every new call gets: read at the start and again on SIGHUP; a BOARD.CFG spoilt
  // meanwhile keeps the ones the board has.
  bool started = false;
  setup.limits = [&, path = *directory]() {
    std::string reload_error;
    if (!std::exchange(started, true)) return LimitsOf(*settings);
    if (auto now = LoadBoardSettings(path, reload_error)) {
      settings = std::move(now);
      const std::string tls_said =
          serves_web ? ReadWebTlsAgain(web_tls, settings->web_tls) : std::string();
      if (!tls_said.empty()) {
        err << LogTimestamp() << ' ' << kProgram << EscapedForLog(tls_said) << '\n' << std::flush;
      }
    } else {
      err << LogTimestamp() << ' ' << kProgram << EscapedForLog(reload_error)
          << "; the old settings were kept\n"
          << std::flush;
    }
    return LimitsOf(*settings);
  };
  setup.serve_call = [&settings, path = *directory, server_lock = serving->get()](
                         int socket, const CallerAddress& from, StartupLink& link) {
    close(server_lock);  // a call outliving a killed server does not keep a new one out
    return ServeOneCall(path, *settings, socket, from, link);
  };
  setup.log = [&err](std::string_view text) {
    err << LogTimestamp() << ' ' << kProgram << EscapedForLog(text) << '\n' << std::flush;
  };
  setup.activity = [path = *directory](std::string_view text) {
    ActivityLog(path / kActivityLogFile, 0).Write(text);
  };
  setup.held = HandedOverNodes();
  setup.ready = [] {
    SayReadyToProgramBefore();
    NotifyServiceManager("READY=1\nMAINPID=" + std::to_string(getpid()) + "\nSTATUS=Taking calls");
  };
  // SIGUSR2: the program the path names now (an upgrade's) takes over with these arguments, the
  // listening sockets and the server lock; the calls on line keep their nodes' locks.
  setup.hand_over = [program = RunningProgram(), arguments, server_lock = serving->get()](
                        const std::vector<ListeningSocket>& open, const std::map<int, int>& held) {
    std::vector<std::string> again{"serve"};
    again.insert(again.end(), arguments.begin(), arguments.end());
    return StartNewProgram(program, again, open, held, server_lock);
  };
  setup.call_killed = [path = *directory](int node, int signal) {
    ActivityLog(path / kActivityLogFile, static_cast<std::int16_t>(node))
        .Write("Call ended by signal " + std::to_string(signal) + " (" + strsignal(signal) +
               "): the call's process was stopped before it could end the call");
  };
  if (ssh_address || handed_over(&ListeningSocket::ssh)) {
    const auto key = EnsureSshHostKey(*directory, error);
    const auto fingerprint = key ? SshHostKeyFingerprint(*key, error) : std::nullopt;
    if (!fingerprint) {
      err << kProgram << error << '\n';
      return kExitError;
    }
    err << kProgram << "SSH host key " << *fingerprint << " (ED25519)\n" << std::flush;
    setup.ssh_address = ssh_address;
    setup.serve_ssh_call = [&settings, path = *directory, key = *key, server_lock = serving->get()](
                               int socket, const CallerAddress& from, StartupLink& link) {
      close(server_lock);
      return ServeOneCall(path, *settings, socket, from, link, key);
    };
  }
  std::optional<WebAssets> assets;
  if (web_address || handed_over(&ListeningSocket::web)) {
    if (!(assets = WebAssets::Load(error))) {
      err << kProgram << error << '\n';
      return kExitError;
    }
    if (web_address && settings->web_hosts.empty() && !IsLoopbackHost(web_address->host)) {
      err << kProgram << "the web way in (" << ShownAddress(*web_address)
          << ") is open beyond this machine with no WebHost line in BOARD.CFG: a page of "
             "another site that points a name of its own at this address could open the "
             "callers' socket\n"
          << std::flush;
    }
    setup.web_address = web_address;
    setup.web_over_tls = web_tls.has_value();
    setup.serve_web = [&settings, path = *directory, &assets, log = setup.log, &web_tls,
                       server_lock = serving->get()](int socket, const CallerAddress& from,
                                                     StartupLink& link) {
      close(server_lock);
      WebSetup web;
      web.assets = &*assets;
      web.hosts = settings->web_hosts;
      web.start_call = [&link] { return link.StartCall(); };
      web.call = [&path, &settings, &from, &link](WebConnection& connection) {
        return ServeOneWebCall(path, *settings, connection, from, link);
      };
      web.hand_over = [&path](const HandedSocket& handed) {
        const auto node = LinkNode(handed.path);
        return node && HandOverSocket(NodeWorkFolder(path, *node) / kFileSocketName, handed);
      };
      web.log = log;
      if (!web_tls) return ServeWebConnection(socket, web);
      return ServeTlsConnection(socket, web_tls->context(),
                                [&web](int relayed) { return ServeWebConnection(relayed, web); });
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
