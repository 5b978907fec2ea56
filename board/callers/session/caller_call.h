#pragma once
// One caller's call on its node, from the connection's first byte: the way in's greeting, the
// board's name and welcome screen, the login, the choice of character set, and the on-line record
// kept while the caller's session runs.
#include <filesystem>
#include <functional>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/login/login_dialog.h"
#include "board/callers/telnet/caller_charset.h"
#include "board/system/board_settings.h"
#include "board/system/user_store.h"

namespace kestovar::board {

// The board's welcome screen (WELCOME.ANS, or WELCOME.ASC for a terminal without ANSI), shown to
// every caller before the login when the system directory has it.
inline constexpr std::string_view kWelcomeScreen = "WELCOME";

// What a logged-in caller's session starts from.
struct CallerSession {
  CallerConnection& connection;
  int node = 1;
  UserRow user;
  CallerCharset charset = CallerCharset::kPcBytes;
  CallerGreeting greeting;  // the terminal's type, size and whether it speaks ANSI
  std::string typed_ahead;  // what the caller typed after the login's last line
};

struct CallSetup {
  std::filesystem::path system_directory;
  BoardSettings settings;
  GreetingWaits waits;
  std::chrono::milliseconds login_idle{60000};
  // When the connection was made: the login's time (LoginTime) counts from it.
  std::chrono::steady_clock::time_point connected = std::chrono::steady_clock::now();
  std::string from;  // the caller's "ADDR:PORT", for the log; empty when not known
  LoginGate* gate = nullptr;
  // The node for a caller who has logged in; nothing when every node is busy.
  std::function<std::optional<int>()> take_node = [] { return std::optional<int>(1); };
  // Makes the node ready for the caller; false, and `error` says why, when it cannot be.
  std::function<bool(int node, std::string& error)> prepare_node = [](int, std::string&) {
    return true;
  };
  // The login in place of the board's dialog, for a way in whose caller logged in already; the
  // dialog when unset.
  std::function<LoginResult(LineIo&, UserStore&, const LoginSettings&, const LoginLog&)> login;
  // Runs the logged-in caller's session; its result is the call's exit code.
  std::function<int(CallerSession&)> session;
};

// What a caller who logged in while every node is busy hears.
inline constexpr std::string_view kAllNodesBusy =
    "All nodes are busy. Please call again later.\r\n";

// Runs a call on `connection`: the greeting and the login, then, on the node it is given, the
// session; the call's exit code (0 for a call that ended at the login). Until it has a node, the
// call's lines in the activity log carry node 0.
int ServeCall(CallerConnection& connection, const CallSetup& setup);
// A telnet call on `socket` (taken over).
int ServeCall(int socket, const CallSetup& setup);

}  // namespace kestovar::board
