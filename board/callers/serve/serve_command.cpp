#include "board/callers/serve/serve_command.h"

#include <unistd.h>

#include <csignal>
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
  ListenAddress address;
  std::optional<ListenAddress> ssh_address;
  std::optional<ListenAddress> web_address;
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
         "                            [--sysdir DIR]\n"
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
         "for SSH on\" and \"Listening for web callers on\" for the others).\n";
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
  setup.address = line->address;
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
  setup.serve_call = [path = *directory](int socket, const CallerAddress& from, StartupLink& link) {
    return ServeOneCall(path, socket, from, link);
  };
  setup.log = [&err](std::string_view text) {
    err << LogTimestamp() << ' ' << kProgram << EscapedForLog(text) << '\n' << std::flush;
  };
  setup.activity = [path = *directory](std::string_view text) {
    ActivityLog(path / kActivityLogFile, 0).Write(text);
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
    setup.serve_ssh_call = [path = *directory, key = *key](int socket, const CallerAddress& from,
                                                           StartupLink& link) {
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
    setup.serve_web = [path = *directory, &assets, log = setup.log](int socket, NodeClaim& claim) {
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
  auto server = CallServer::Listen(std::move(setup), error);
  if (!server) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  return server->Run() == 0 ? kExitOrdinary : kExitError;
}

}  // namespace kestovar::board
