#pragma once
// The login of a caller: a name and a password, checked against USERS.DB, at most three wrong
// tries; with the board's NewCallers setting, registration as a new user. Every outcome goes
// to the activity log in one line, with names quoted and never a password.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/login/line_io.h"
#include "board/system/board_settings.h"
#include "board/system/user_store.h"

namespace kestovar::board {

struct LoginSettings {
  bool new_callers = false;          // NewCallers of BOARD.CFG
  std::int16_t new_user_level = 10;  // NewUserLevel of BOARD.CFG
  std::chrono::milliseconds idle{60000};
  int tries = 3;
};

// The dialog's settings as BOARD.CFG gives them (NewCallers, NewUserLevel).
LoginSettings LoginSettingsOf(const BoardSettings& board);

enum class LoginEnd {
  kLoggedIn,    // a user with the right password
  kRegistered,  // a new user, made and logged in
  kRefused,     // too many wrong tries
  kIdle,        // no key at a prompt for `idle`
  kHungUp,      // the caller went
  kFailed,      // the board could not make the new user
};

struct LoginResult {
  LoginEnd end = LoginEnd::kRefused;
  std::optional<UserRow> user;  // with kLoggedIn and kRegistered; its charset is the user's choice
};

// Writes one line to the activity log.
using LoginLog = std::function<void(std::string_view)>;

// Runs the dialog until the caller is in or the call is to end.
LoginResult RunLoginDialog(LineIo& io, UserStore& users, const LoginSettings& settings,
                           const LoginLog& log);
// Runs the registration alone (for a caller whose way in already asked for the name NEW).
LoginResult RunRegistration(LineIo& io, UserStore& users, const LoginSettings& settings,
                            const LoginLog& log);

// A password checked for a way in that asks for it itself (SSH): the user's row when the password
// is the user's; else why not ("unknown name", "wrong password", ...), in as long a time.
struct PasswordCheck {
  std::optional<UserRow> user;
  std::string refusal;
};
PasswordCheck CheckCallerPassword(UserStore& users, const std::string& name,
                                  const std::string& password);

}  // namespace kestovar::board
