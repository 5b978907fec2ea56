#pragma once
// The login of a caller: a name and a password, checked against USERS.DB, at most three wrong
// tries (an empty name counts as one), each followed by a delay; with the board's NewCallers
// setting, registration as a new user. Every outcome goes to the activity log in one line, with
// the caller's address, names quoted, and never a password: a name that is no user's may be a
// password typed in the wrong field, so it is logged only as its length and a short hash.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/callers/login/line_io.h"
#include "board/system/board_settings.h"
#include "board/system/user_store.h"

namespace kestovar::board {

// What the board as a whole decides of a login, over every connection from the caller's address.
class LoginGate {
 public:
  virtual ~LoginGate() = default;
  // How long the caller waits after a wrong try (at least `least`): the address's wrong tries
  // are spaced out across its connections.
  virtual std::chrono::milliseconds WrongTry(std::chrono::milliseconds least) = 0;
  // Whether a new user may be registered from the caller's address now; counted when it may.
  virtual bool MayRegister() = 0;
};

struct LoginSettings {
  bool new_callers = false;          // NewCallers of BOARD.CFG
  std::int16_t new_user_level = 10;  // NewUserLevel of BOARD.CFG
  std::chrono::milliseconds idle{60000};
  int tries = 3;
  // The end of the whole login, whatever the caller types (LoginTime of BOARD.CFG).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::milliseconds fail_delay{0};  // LoginFailDelay
  std::size_t min_password_length = 1;      // MinPasswordLength
  std::vector<std::string> reserved_names;  // ReservedName lines
  std::string peer;                         // "ADDR:PORT" for the log; empty when not known
  LoginGate* gate = nullptr;                // none: only fail_delay, and registration always
};

// The dialog's settings as BOARD.CFG gives them (NewCallers, NewUserLevel, LoginFailDelay,
// MinPasswordLength, ReservedName; LoginTime from now).
LoginSettings LoginSettingsOf(const BoardSettings& board);

enum class LoginEnd {
  kLoggedIn,    // a user with the right password
  kRegistered,  // a new user, made and logged in
  kRefused,     // too many wrong tries
  kIdle,        // no key at a prompt for `idle`
  kHungUp,      // the caller went
  kFailed,      // the board could not make the new user, or takes none from the caller now
  kTimeUp,      // the login took longer than its deadline
  kFlood,       // the caller sent far more than anyone types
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

// A name that is no user's, as the log shows it: "an unknown name (N characters, #hhhhhh)".
std::string UnknownNameForLog(std::string_view name);

}  // namespace kestovar::board
