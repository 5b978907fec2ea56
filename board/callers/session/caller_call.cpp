/*
 * Takes one call from its greeting to its session's exit code. The steps run in a fixed order:
 * welcome screen, user store, login, node, the user's call limit, node preparation, on-line
 * record, session. A failure up to the node's preparation ends the call there, with a log line in
 * most cases. Lines go to `before_node` until a node is taken and to `log` after that, and what
 * the caller types early is passed from the greeting to the login and on to the session.
 */
#include "board/callers/session/caller_call.h"

#include <string>

#include "board/callers/login/caller_line_io.h"
#include "board/callers/login/charset_choice.h"
#include "board/callers/session/caller_terminal.h"
#include "board/callers/telnet/telnet_connection.h"
#include "board/charset/quoted.h"
#include "board/functions/show_text_screen.h"
#include "board/online/online_record.h"
#include "board/online/online_session.h"
#include "board/system/activity_log.h"
#include "board/system/node_numbers.h"

namespace kestovar::board {
namespace {

// All the caller hears when the user store does not open; the cause goes to the log alone.
constexpr std::string_view kNoUsers =
    "The board cannot open its users just now. Please call again later.\r\n";

// The board's name is in the PC character set; before the character set is chosen it goes out
// as plain ASCII, anything else shown as '?'.
std::string AsciiOf(std::string_view pc_text) {
  std::string ascii;
  for (const char c : pc_text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters become '?' too, so an escape sequence in the name does not reach the
    // terminal.
    ascii.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
  }
  return ascii;
}

std::string_view CharsetName(CallerCharset charset) {
  return charset == CallerCharset::kUtf8 ? "UTF-8" : "PC bytes";
}

}  // namespace

int ServeCall(int socket, const CallSetup& setup) {
  // A local object, so the connection lasts for the whole call, the session included.
  TelnetConnection connection(socket);
  return ServeCall(connection, setup);
}

int ServeCall(CallerConnection& connection, const CallSetup& setup) {
  const ActivityLog before_node(setup.system_directory / kActivityLogFile, 0);
  // An address given in the setup goes before the connection's own.
  const std::string peer = setup.from.empty() ? connection.PeerAddress() : setup.from;
  // Carries its own leading space, so the log lines read properly when the address is not known.
  const std::string from = peer.empty() ? "" : " from " + peer;
  CallerGreeting greeting = connection.Greet(setup.waits);
  // The terminal type is text the caller's program sent, so it is quoted before it goes into the
  // log.
  const std::string shown_type = greeting.terminal_type
                                     ? '"' + QuotedForTerminal(*greeting.terminal_type) + '"'
                                     : std::string("not given");
  before_node.Write("Call by " + std::string(connection.Way()) + from + ": terminal " + shown_type +
                    ", " + std::to_string(greeting.size.columns) + " x " +
                    std::to_string(greeting.size.rows) + (greeting.ansi ? "" : ", no ANSI"));
  // Tested after the call itself is logged and before anything is written to the caller.
  if (greeting.flood) {
    before_node.Write("Login" + from + " ended: the caller sent too much");
    return 0;
  }
  // The caller's screen starts cleared, as the board draws it from then on (a teletype has no
  // screen to clear).
  const char* clear = greeting.ansi ? "\x1b[2J\x1b[H" : "";
  connection.Write(clear + std::string("\r\n") + AsciiOf(setup.settings.board_name) + "\r\n\r\n");
  // Before the login the user's own choice of character set is not known yet.
  const std::optional<std::string_view> type =
      greeting.terminal_type ? std::optional<std::string_view>(*greeting.terminal_type)
                             : std::nullopt;
  // Rests on the greeting's probe and the terminal type alone, for the welcome screen; the choice
  // is made again after the login.
  const CallerCharset charset_before_login =
      ChooseCallerCharset({std::nullopt, greeting.probe_found_utf8, type});
  connection.Write(TextScreenLines(setup.system_directory, kWelcomeScreen,
                                   CallerTerminal(greeting, charset_before_login),
                                   greeting.size.columns));

  std::string error;
  auto users = UserStore::Open(setup.system_directory / kUserDatabaseFile, error);
  if (!users) {
    before_node.Write("Call" + from + " refused: " + error);
    connection.Write(kNoUsers);
    return 1;
  }
  CallerLineIo lines(connection);
  // What the greeting read beyond its own answers goes to the login first, so nothing typed early
  // is lost.
  lines.TypedAhead(greeting.typed_ahead);
  LoginSettings login = LoginSettingsOf(setup.settings);
  login.idle = setup.login_idle;
  // Counted from the connection, not from here, so the time the greeting took is already spent: of
  // 120 seconds, a greeting of 5 leaves 115.
  login.deadline = setup.connected + std::chrono::seconds(setup.settings.login_seconds);
  login.peer = peer;
  login.gate = setup.gate;
  const LoginLog login_log = [&before_node](std::string_view line) { before_node.Write(line); };
  // A login supplied by the way in replaces the dialog but gets the same user store, settings and
  // log.
  const LoginResult result = setup.login ? setup.login(lines, *users, login, login_log)
                                         : RunLoginDialog(lines, *users, login, login_log);
  if (!result.user) return 0;
  // Asked for only after the login, so a caller who never logs in takes up no node.
  const auto taken = setup.take_node();
  if (!taken) {
    connection.Write(kAllNodesBusy);
    before_node.Write("Caller \"" + QuotedForTerminal(result.user->name) + "\"" + from +
                      " turned away: every node is busy");
    return 0;
  }
  const int node = *taken;
  // From here on the call's lines carry the node's number.
  const ActivityLog log(setup.system_directory / kActivityLogFile, static_cast<std::int16_t>(node));
  log.Write("Call" + from + " on node " + std::to_string(node));
  // Held until the call's process ends: the same user's other calls count it on any node.
  const int calls = result.user->level >= setup.settings.sysop_level
                        ? setup.settings.calls_per_sysop.value_or(setup.settings.calls_per_user)
                        : setup.settings.calls_per_user;
  // `calls` is the sysop limit for a user at the sysop level when one is set, else the common one.
  // The result must stay in this scope until the session returns, as it is what counts the call.
  const auto user_call =
      HoldUserCall(setup.system_directory, result.user->name, calls, node, error);
  if (!user_call) {
    log.Write("Caller \"" + QuotedForTerminal(result.user->name) + "\" refused: on line already (" +
              error + ")");
    // `error` completes the sentence for both the log and the caller.
    connection.Write("\r\nYou are on line already (" + error + "), and " + std::to_string(calls) +
                     " call(s) at a time is all. Goodbye.\r\n");
    return 0;
  }
  if (!setup.prepare_node(node, error)) {
    log.Write("Call refused: " + error);
    connection.Write("The board cannot take calls just now. Please call again later.\r\n");
    // 1 marks a fault on the board's side, as with the user store; a caller turned away by a busy
    // board or the call limit ends with 0.
    return 1;
  }
  // A way in that speaks only UTF-8 overrides the user's own choice. This has to come before the
  // greeting is moved into the session, because `type` looks into the greeting's string.
  const CallerCharset charset =
      greeting.utf8_only ? CallerCharset::kUtf8
                         : ChooseCallerCharset({CallerCharsetChoice(result.user->charset),
                                                greeting.probe_found_utf8, type});
  // The session gets its own copy of the user and whatever the login left unread. `greeting` must
  // not be used after this.
  CallerSession session{
      connection, node, *result.user, charset, std::move(greeting), lines.TakeTypedAhead()};
  log.Write("Caller \"" + QuotedForTerminal(session.user.name) + "\" on line, " +
            std::string(CharsetName(session.charset)));
  const auto folder = NodeWorkFolder(setup.system_directory, node);
  std::error_code made;
  // The error code form keeps a failure from throwing, and the call goes on.
  std::filesystem::create_directories(folder, made);
  // Named, not a temporary, so that it lives until the session has returned.
  const OnlineSession on_line(folder, session.user.name, SessionChannel::kCaller,
                              std::string(connection.Way()), peer);
  // A missing record is only logged; the caller still gets the session.
  if (!on_line.ok()) log.Write("On-line record not written: " + on_line.error());
  return setup.session(session);
}

}  // namespace kestovar::board
