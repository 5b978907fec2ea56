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
  // The login in place of the board's dialog, for a way in whose caller logged in already; the
  // dialog when unset.
  std::function<LoginResult(LineIo&, UserStore&, const LoginSettings&, const LoginLog&)> login;
  // Runs the logged-in caller's session; its result is the call's exit code.
  std::function<int(CallerSession&)> session;
};

// Runs a call on `connection` for node `node`; the call's exit code (0 for a call that ended at
// the login).
int ServeCall(CallerConnection& connection, int node, const CallSetup& setup);
// A telnet call on `socket` (taken over).
int ServeCall(int socket, int node, const CallSetup& setup);

}  // namespace kestovar::board
