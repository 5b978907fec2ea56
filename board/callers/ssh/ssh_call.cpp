#include "board/callers/ssh/ssh_call.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "board/auth/public_key.h"
#include "board/callers/connection/socket_peer.h"
#include "board/callers/login/account_rules.h"
#include "board/callers/ssh/ssh_connection.h"
#include "board/charset/quoted.h"
#include "board/system/activity_log.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

// Refused keys beyond this end the call, as wrong passwords beyond the tries do (a client offers
// each key it has in turn).
constexpr int kMostRefusedKeys = 6;
// Refused requests logged in one call: a client may ask again and again for the whole call.
constexpr int kMostRefusalsLogged = 20;

// A name as the log shows it: quoted, and cut at a length no board name has (a client may send
// any length).
std::string Quoted(std::string_view name) {
  constexpr std::size_t kLongestLogged = 2 * kMaxUserNameLength;
  const bool cut = name.size() > kLongestLogged;
  return "\"" + QuotedForTerminal(name.substr(0, kLongestLogged)) + (cut ? "...\"" : "\"");
}

// Everything the login learns, for libssh's callbacks.
struct SshLogin {
  SshLogin(const ActivityLog& activity_log, UserStore* store, const BoardSettings& board,
           std::string from, LoginGate* login_gate)
      : log(activity_log),
        users(store),
        settings(LoginSettingsOf(board)),
        peer(std::move(from)),
        gate(login_gate) {}

  const ActivityLog& log;
  UserStore* users = nullptr;
  LoginSettings settings;
  std::string peer;  // " from ADDR:PORT", or empty
  LoginGate* gate = nullptr;
  int wrong = 0;
  int refused_keys = 0;
  int refused_requests = 0;
  Clock::time_point deadline = Clock::time_point::max();  // the login's end
  std::optional<UserRow> user;
  bool registering = false;       // the name NEW, for the registration on the terminal
  ssh_channel channel = nullptr;  // the session channel whose shell is the call
  std::atomic<SshConnection*> connection = nullptr;  // once the shell runs
  SshTerminal terminal;
  bool pty = false;
  bool shell = false;
  bool over = false;   // too many wrong tries
  std::string asking;  // the name a keyboard-interactive login was asked for
  ssh_channel_callbacks_struct channel_callbacks{};

  bool LoggedIn() const { return user.has_value() || registering; }

  void Refused(std::string_view name, std::string_view method, std::string_view why) {
    // The address first, before anything the caller chose; a name that is no user's may be a
    // password, and is not logged as typed.
    const bool unknown = why == "unknown name";
    log.Write("Login refused" + peer + " for " +
              (unknown ? UnknownNameForLog(name) : Quoted(name)) + " (ssh, " + std::string(method) +
              ")" + (unknown ? "" : ": " + std::string(why)));
  }
  void Accepted(const UserRow& row, std::string_view method) {
    log.Write("Login" + peer + ": " + Quoted(row.name) + " logged in (ssh, " + std::string(method) +
              ")");
    user = row;
  }
  // The answer waits as the telnet login's next prompt does; the try that ends the call too, so
  // that it counts in its address's spacing.
  void WrongTry() {
    const auto wait = gate != nullptr ? gate->WrongTry(settings.fail_delay) : settings.fail_delay;
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    std::this_thread::sleep_for(std::min<Clock::duration>(wait, left));  // never past the login
    if (++wrong < settings.tries) return;
    log.Write("Login refused" + peer + " after " + std::to_string(settings.tries) + " wrong tries");
    over = true;
  }

  int Password(const char* name, const char* password) {
    if (users == nullptr || LoggedIn() || over) return SSH_AUTH_DENIED;
    const PasswordCheck check = CheckCallerPassword(*users, name, password);
    if (check.user) {
      Accepted(*check.user, "password");
      return SSH_AUTH_SUCCESS;
    }
    Refused(name, "password", check.refusal);
    WrongTry();
    return SSH_AUTH_DENIED;
  }

  int KeyOffered(const char* name, ssh_key key, bool signed_by_caller) {
    if (users == nullptr || LoggedIn() || over) return SSH_AUTH_DENIED;
    const UserLookup lookup = users->Find(name, LocalDay());
    bool listed = false;
    std::string error;
    if (lookup.account) {
      for (const auto& text : users->Keys(lookup.account->row.name, error)) {
        if (const auto parsed = ParsePublicKey(text, error); parsed && SamePublicKey(*parsed, key))
          listed = true;
      }
    }
    if (!listed) {
      // A refusal, not a wrong try (a client offers each key it has, asking first or sending it
      // signed at once); the keys refused are counted either way.
      if (++refused_keys <= kMostRefusedKeys) {
        Refused(name, "publickey",
                lookup.missing ? "unknown name" : "key not listed " + PublicKeyFingerprint(key));
        return SSH_AUTH_DENIED;
      }
      log.Write("Login refused" + peer + " after " + std::to_string(kMostRefusedKeys) +
                " refused keys");
      over = true;
      return SSH_AUTH_DENIED;
    }
    if (!signed_by_caller) return SSH_AUTH_SUCCESS;  // libssh answers "send it signed"
    Accepted(lookup.account->row, "publickey");
    return SSH_AUTH_SUCCESS;
  }

  int None(const char* name) {
    if (settings.new_callers && IsRegisterWord(name) && !LoggedIn() && !over) {
      log.Write("Login: the name " + Quoted(name) + " by ssh, for a registration");
      registering = true;
      return SSH_AUTH_SUCCESS;
    }
    return SSH_AUTH_DENIED;
  }

  // Anything libssh's callbacks did not take: keyboard-interactive logins, and every refusal.
  int Message(ssh_session session, ssh_message message);
  void RefusedRequest(std::string_view what) {
    const std::string for_user = user ? " for " + Quoted(user->name) : std::string();
    if (++refused_requests <= kMostRefusalsLogged) {
      log.Write("SSH: refused " + std::string(what) + for_user);
    } else if (refused_requests == kMostRefusalsLogged + 1) {
      log.Write("SSH: more refused requests" + for_user + " are not logged");
    }
  }
};

int OnPassword(ssh_session, const char* user, const char* password, void* login) {
  return static_cast<SshLogin*>(login)->Password(user, password);
}

int OnNone(ssh_session, const char* user, void* login) {
  return static_cast<SshLogin*>(login)->None(user);
}

int OnKey(ssh_session, const char* user, ssh_key key, char state, void* login) {
  if (state != SSH_PUBLICKEY_STATE_NONE && state != SSH_PUBLICKEY_STATE_VALID)
    return SSH_AUTH_DENIED;
  return static_cast<SshLogin*>(login)->KeyOffered(user, key, state == SSH_PUBLICKEY_STATE_VALID);
}

int OnPty(ssh_session, ssh_channel, const char* term, int width, int height, int, int, void* data) {
  auto& login = *static_cast<SshLogin*>(data);
  if (login.shell) return -1;
  login.pty = true;
  login.terminal.type = std::string(term, strnlen(term, kLongestTerminalType));
  if (width > 0 && height > 0) login.terminal.size = {width, height};
  return 0;
}

int OnShell(ssh_session, ssh_channel channel, void* data) {
  auto& login = *static_cast<SshLogin*>(data);
  if (!login.pty || login.shell) {
    login.RefusedRequest(login.shell ? "a second shell" : "a shell without a terminal");
    return -1;
  }
  login.shell = true;
  login.channel = channel;
  return 0;
}

int OnWindowChange(ssh_session, ssh_channel, int width, int height, int, int, void* data) {
  auto& login = *static_cast<SshLogin*>(data);
  if (SshConnection* connection = login.connection) {
    connection->Resized(width, height);
  } else if (width > 0 && height > 0) {
    login.terminal.size = {width, height};
  }
  return 0;
}

int OnEnv(ssh_session, ssh_channel, const char*, const char*, void*) {
  return 0;  // taken and ignored: the terminal's type and size are all the board uses
}

int OnExec(ssh_session, ssh_channel, const char*, void* data) {
  static_cast<SshLogin*>(data)->RefusedRequest("a command");
  return -1;
}

int OnSubsystem(ssh_session, ssh_channel, const char* subsystem, void* data) {
  static_cast<SshLogin*>(data)->RefusedRequest("the subsystem " +
                                               Quoted(subsystem != nullptr ? subsystem : ""));
  return -1;
}

void OnX11(ssh_session, ssh_channel, int, const char*, const char*, uint32_t, void* data) {
  static_cast<SshLogin*>(data)->RefusedRequest("X11 forwarding");
}

void OnAgent(ssh_session, ssh_channel, void* data) {
  static_cast<SshLogin*>(data)->RefusedRequest("agent forwarding");
}

// Session channels are taken until one runs the shell (a client may try a command or sftp on
// one first, refused, and then open another for its shell); each gets the same callbacks.
ssh_channel OnSessionChannel(ssh_session session, void* data) {
  auto& login = *static_cast<SshLogin*>(data);
  if (login.shell) {
    login.RefusedRequest("a second session channel");
    return nullptr;
  }
  ssh_channel channel = ssh_channel_new(session);
  auto& callbacks = login.channel_callbacks;
  callbacks.userdata = &login;
  callbacks.channel_pty_window_change_function = OnWindowChange;
  callbacks.channel_pty_request_function = OnPty;
  callbacks.channel_shell_request_function = OnShell;
  callbacks.channel_env_request_function = OnEnv;
  callbacks.channel_exec_request_function = OnExec;
  callbacks.channel_subsystem_request_function = OnSubsystem;
  callbacks.channel_x11_req_function = OnX11;
  callbacks.channel_auth_agent_req_function = OnAgent;
  ssh_callbacks_init(&callbacks);
  ssh_set_channel_callbacks(channel, &callbacks);
  return channel;
}

std::string_view RequestName(ssh_message message) {
  switch (ssh_message_type(message)) {
    case SSH_REQUEST_CHANNEL_OPEN:
      switch (ssh_message_subtype(message)) {
        case SSH_CHANNEL_DIRECT_TCPIP:
          return "port forwarding (direct-tcpip)";
        case SSH_CHANNEL_FORWARDED_TCPIP:
          return "port forwarding (forwarded-tcpip)";
        case SSH_CHANNEL_X11:
          return "an X11 channel";
        default:
          return "a channel";
      }
    case SSH_REQUEST_GLOBAL:
      return ssh_message_subtype(message) == SSH_GLOBAL_REQUEST_TCPIP_FORWARD
                 ? "remote port forwarding"
                 : "";
    case SSH_REQUEST_CHANNEL:
      switch (ssh_message_subtype(message)) {
        case SSH_CHANNEL_REQUEST_EXEC:
          return "a command";
        case SSH_CHANNEL_REQUEST_SUBSYSTEM:
          return "a subsystem";
        case SSH_CHANNEL_REQUEST_X11:
          return "X11 forwarding";
        default:
          return "";
      }
    default:
      return "";
  }
}

int SshLogin::Message(ssh_session session, ssh_message message) {
  if (ssh_message_type(message) == SSH_REQUEST_AUTH &&
      ssh_message_subtype(message) == SSH_AUTH_METHOD_INTERACTIVE) {
    if (!ssh_message_auth_kbdint_is_response(message)) {
      const char* named = ssh_message_auth_user(message);
      asking = named != nullptr ? named : "";
      const char* prompts[] = {"Password: "};
      char echo[] = {0};
      ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
      return 0;
    }
    const char* name = asking.c_str();
    const char* answer = ssh_userauth_kbdint_getnanswers(session) == 1
                             ? ssh_userauth_kbdint_getanswer(session, 0)
                             : nullptr;
    if (users != nullptr && !LoggedIn() && !over && answer != nullptr) {
      const PasswordCheck check = CheckCallerPassword(*users, name, answer);
      if (check.user) {
        Accepted(*check.user, "keyboard-interactive");
        ssh_message_auth_reply_success(message, 0);
        return 0;
      }
      Refused(name, "keyboard-interactive", check.refusal);
      WrongTry();
    }
    return 1;  // refused with the methods there are
  }
  if (const auto what = RequestName(message); !what.empty()) RefusedRequest(what);
  return 1;
}

int OnMessage(ssh_session session, ssh_message message, void* login) {
  return static_cast<SshLogin*>(login)->Message(session, message);
}

struct SessionFree {
  void operator()(ssh_session session) const {
    ssh_disconnect(session);
    ssh_free(session);
  }
};
struct BindFree {
  void operator()(ssh_bind bind) const { ssh_bind_free(bind); }
};

// Handles the caller's packets until the shell is asked for, the login fails, or the deadline.
bool AwaitShell(ssh_session session, SshLogin& login, Clock::time_point deadline) {
  ssh_event event = ssh_event_new();
  ssh_event_add_session(event, session);
  while (!(login.LoggedIn() && login.shell) && !login.over && Clock::now() < deadline) {
    if (ssh_event_dopoll(event, 200) == SSH_ERROR) break;
  }
  ssh_event_remove_session(event, session);
  ssh_event_free(event);
  return login.LoggedIn() && login.shell;
}

// The login's end, LoginTime after the connection or the idle time from now when that is sooner,
// and what the log says when it comes.
struct LoginDeadline {
  Clock::time_point at;
  std::string why;
};

LoginDeadline LoginDeadlineOf(const CallSetup& setup) {
  const auto whole = setup.connected + std::chrono::seconds(setup.settings.login_seconds);
  const auto idle = Clock::now() + setup.login_idle;
  if (whole <= idle) return {whole, "the time for the login was up"};
  return {idle, "no login by ssh in " + std::to_string(setup.login_idle.count() / 1000) + " s"};
}

// The key exchange, until `deadline`: libssh's own would wait on a silent or slow client for ever.
int KeyExchange(ssh_session session, Clock::time_point deadline) {
  constexpr auto kTick = std::chrono::milliseconds(100);
  ssh_set_blocking(session, 0);
  int result = ssh_handle_key_exchange(session);
  for (auto now = Clock::now(); result == SSH_AGAIN && now < deadline; now = Clock::now()) {
    pollfd watched{ssh_get_fd(session), POLLIN, 0};
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<Clock::duration>(deadline - now, kTick));
    poll(&watched, 1, static_cast<int>(wait.count()));
    result = ssh_handle_key_exchange(session);
  }
  ssh_set_blocking(session, 1);
  return result;
}

}  // namespace

int ServeSshCall(int socket, const std::filesystem::path& host_key, const CallSetup& setup) {
  // Before the login the call has no node.
  const ActivityLog log(setup.system_directory / kActivityLogFile, 0);
  const std::string peer = setup.from.empty() ? SocketPeerAddress(socket) : setup.from;
  std::unique_ptr<ssh_bind_struct, BindFree> bind(ssh_bind_new());
  std::unique_ptr<ssh_session_struct, SessionFree> session(ssh_new());
  ssh_bind_options_set(bind.get(), SSH_BIND_OPTIONS_HOSTKEY, host_key.c_str());
  const LoginDeadline end = LoginDeadlineOf(setup);
  const std::string from = peer.empty() ? "" : " from " + peer;
  const int exchanged = ssh_bind_accept_fd(bind.get(), session.get(), socket) == SSH_OK
                            ? KeyExchange(session.get(), end.at)
                            : SSH_ERROR;
  if (exchanged == SSH_AGAIN) {
    log.Write("Login" + from + " ended: " + end.why);
    return 0;
  }
  if (exchanged != SSH_OK) {
    log.Write("SSH: no handshake with " + (peer.empty() ? "the caller" : peer) + ": " +
              QuotedForTerminal(ssh_get_error(session.get())));
    return 0;
  }
  std::string error;
  auto users = UserStore::Open(setup.system_directory / kUserDatabaseFile, error);
  if (!users) log.Write("Call refused: " + error);
  SshLogin login(log, users ? &*users : nullptr, setup.settings, from, setup.gate);
  ssh_server_callbacks_struct callbacks{};
  callbacks.userdata = &login;
  callbacks.auth_password_function = OnPassword;
  callbacks.auth_none_function = OnNone;
  callbacks.auth_pubkey_function = OnKey;
  callbacks.channel_open_request_session_function = OnSessionChannel;
  ssh_callbacks_init(&callbacks);
  ssh_set_server_callbacks(session.get(), &callbacks);
  ssh_set_message_callback(session.get(), OnMessage, &login);
  ssh_set_auth_methods(session.get(), SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY |
                                          SSH_AUTH_METHOD_INTERACTIVE);
  login.deadline = end.at;
  if (!AwaitShell(session.get(), login, end.at)) {
    if (login.over) return 0;
    if (Clock::now() >= end.at) {
      log.Write("Login" + from + " ended: " + end.why);
    } else {
      log.Write("Login" + login.peer + " ended: the caller hung up");
    }
    return 0;
  }
  SshConnection connection(session.release(), login.channel, login.terminal, peer);
  login.connection = &connection;
  CallSetup call = setup;
  call.login = [&login](LineIo& io, UserStore& store, const LoginSettings& settings,
                        const LoginLog& login_log) {
    if (login.registering) return RunRegistration(io, store, settings, login_log);
    return LoginResult{LoginEnd::kLoggedIn, login.user};
  };
  return ServeCall(connection, call);
}

}  // namespace kestovar::board
