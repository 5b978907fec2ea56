#include "board/callers/login/login_dialog.h"

#include <cstdio>
#include <string>

#include "board/auth/password_hash.h"
#include "board/callers/login/account_rules.h"
#include "board/callers/login/secret.h"
#include "board/charset/quoted.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kNamePrompt = "Name: ";
constexpr std::string_view kNamePromptWithRegistration = "Name (or NEW to register): ";
constexpr std::string_view kPasswordPrompt = "Password: ";
constexpr std::string_view kWrong = "Wrong name or password.\r\n";
constexpr std::string_view kTooManyTries = "Too many wrong tries. Goodbye.\r\n";
constexpr std::string_view kIdleGoodbye = "\r\nNo key for too long. Goodbye.\r\n";
constexpr std::string_view kRegistration =
    "\r\nNew user. Choose a name of 1 to 35 characters; Enter alone cancels.\r\n";
constexpr std::string_view kNewName = "New name: ";
constexpr std::string_view kNameTaken = "That name is taken.\r\n";
constexpr std::string_view kNewPassword = "Choose a password: ";
constexpr std::string_view kPasswordAgain = "The password again: ";
constexpr std::string_view kPasswordsDiffer = "The two passwords differ.\r\n";
constexpr std::string_view kCannotRegister =
    "The board cannot make new users just now. Please call again later.\r\n";
constexpr std::string_view kNoMoreRegistrations =
    "The board takes no more new users from your address just now. Please call again later.\r\n";
constexpr std::string_view kTimeUp = "\r\nThe time for the login is up. Goodbye.\r\n";
constexpr std::string_view kFlood = "\r\nToo much input. Goodbye.\r\n";

std::string Quoted(std::string_view name) {
  return "\"" + QuotedForTerminal(name) + "\"";
}

// A name that is no user's, as the log shows it: its length and a short hash, never the text (it
// may be a password typed at the wrong prompt). The hash (FNV-1a) only tells repeated names apart.
std::string UnknownName(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char shown[16];
  std::snprintf(shown, sizeof shown, "#%06x", static_cast<unsigned>(hash & 0xFFFFFFu));
  return "an unknown name (" + std::to_string(name.size()) + " characters, " + shown + ")";
}

// Why a login with these facts is refused; empty when it is not.
std::string RefusalReason(const UserLookup& lookup, bool password_matches) {
  if (lookup.missing) return "unknown name";
  if (!lookup.account) return lookup.error;
  if (!lookup.account->password_hash) return "the user has no password";
  return password_matches ? "" : "wrong password";
}

class LoginDialog {
 public:
  LoginDialog(LineIo& io, UserStore& users, const LoginSettings& settings, const LoginLog& log)
      : io_(io), users_(users), settings_(settings), log_(log), today_(LocalDay()) {}

  LoginResult Registration() {
    if (auto registered = Register()) return *registered;
    if (stop_) return Ended(*stop_);
    return {LoginEnd::kRefused, std::nullopt};
  }

  LoginResult Run() {
    for (int wrong = 0; wrong < settings_.tries;) {
      auto name = Ask(settings_.new_callers ? kNamePromptWithRegistration : kNamePrompt,
                      kMaxUserNameLength, Echo::kShown);
      if (!name) return Ended(*last_stop_);
      if (name->text().empty()) {
        ++wrong;  // else Enter alone would be a way to stay at the prompt
        continue;
      }
      if (settings_.new_callers && IsRegisterWord(name->text())) {
        auto registered = Register();
        if (registered) return *registered;
        if (stop_) return Ended(*stop_);
        ++wrong;
        continue;
      }
      auto password = Ask(kPasswordPrompt, kMaxPasswordLength, Echo::kHidden);
      if (!password) return Ended(*last_stop_);
      if (auto result = Check(name->text(), password->text())) return std::move(*result);
      ++wrong;
      WaitAfterWrongTry();
    }
    io_.Write(kTooManyTries);
    log_("Login refused" + From() + " after " + std::to_string(settings_.tries) + " wrong tries");
    return {LoginEnd::kRefused, std::nullopt};
  }

 private:
  // The line typed at `prompt`; nothing when the caller went or was idle (last_stop_ says which).
  std::optional<Secret> Ask(std::string_view prompt, std::size_t max_length, Echo echo) {
    io_.Write(prompt);
    const auto idle = std::min(settings_.idle, Left());
    LineRead read = io_.ReadLine(max_length, echo, idle);
    if (read.end == LineRead::End::kIdle && idle < settings_.idle) time_up_ = true;
    if (read.end != LineRead::End::kLine) {
      last_stop_ = read.end;
      return std::nullopt;
    }
    return std::optional<Secret>(std::in_place, std::move(read.text));
  }

  // What is left of the login's time.
  std::chrono::milliseconds Left() const {
    const auto now = std::chrono::steady_clock::now();
    if (settings_.deadline <= now) return std::chrono::milliseconds(0);
    if (settings_.deadline - now > std::chrono::hours(24)) return std::chrono::hours(24);
    return std::chrono::duration_cast<std::chrono::milliseconds>(settings_.deadline - now);
  }

  std::string From() const { return settings_.peer.empty() ? "" : " from " + settings_.peer; }

  // The pause after a wrong try (or a name that is taken), before the next prompt: never past
  // the login's end.
  void WaitAfterWrongTry() {
    const auto wait = settings_.gate != nullptr ? settings_.gate->WrongTry(settings_.fail_delay)
                                                : settings_.fail_delay;
    io_.Pause(std::min(wait, Left()));
  }

  LoginResult Ended(LineRead::End end) {
    if (end == LineRead::End::kFlood) {
      io_.Write(kFlood);
      log_("Login" + From() + " ended: the caller sent too much");
      return {LoginEnd::kFlood, std::nullopt};
    }
    if (end == LineRead::End::kIdle && time_up_) {
      io_.Write(kTimeUp);
      log_("Login" + From() + " ended: the time for the login was up");
      return {LoginEnd::kTimeUp, std::nullopt};
    }
    if (end == LineRead::End::kIdle) {
      io_.Write(kIdleGoodbye);
      log_("Login" + From() + " ended: no key for " +
           std::to_string(settings_.idle.count() / 1000) + " s");
      return {LoginEnd::kIdle, std::nullopt};
    }
    log_("Login" + From() + " ended: the caller hung up");
    return {LoginEnd::kHungUp, std::nullopt};
  }

  // The logged-in user when the password is the user's; else the answer for a wrong try, which
  // takes as long and reads the same whatever was wrong.
  std::optional<LoginResult> Check(const std::string& name, const std::string& password) {
    const UserLookup lookup = users_.Find(name, today_);
    bool matches = false;
    if (lookup.account && lookup.account->password_hash) {
      matches = PasswordMatches(password, *lookup.account->password_hash);
    } else {
      SpendOneCheck(password);
    }
    const std::string refusal = RefusalReason(lookup, matches);
    if (refusal.empty()) {
      log_("Login" + From() + ": " + Quoted(lookup.account->row.name) + " logged in");
      return LoginResult{LoginEnd::kLoggedIn, lookup.account->row};
    }
    io_.Write(kWrong);
    // The address comes before anything the caller chose, so that a reader of the log (a
    // firewall's filter) never takes a name for the address.
    log_("Login refused" + From() + " for " +
         (lookup.missing ? UnknownName(name) : Quoted(name) + ": " + refusal));
    return std::nullopt;
  }

  // A new user made and logged in; nothing when the caller cancelled, went or was idle (then
  // stop_ is set).
  std::optional<LoginResult> Register() {
    if (settings_.gate != nullptr && !settings_.gate->MayRegister()) {
      io_.Write(kNoMoreRegistrations);
      log_("Registration refused" + From() + ": too many new users from there or in all this hour");
      return LoginResult{LoginEnd::kFailed, std::nullopt};
    }
    io_.Write(kRegistration);
    auto name = NewName();
    if (!name) return std::nullopt;
    auto password = NewPassword();
    if (!password) return std::nullopt;
    const auto hash = HashPassword(password->text());
    std::string error;
    if (!hash) error = "cannot make a password hash";
    if (hash && users_.Add(name->text(), settings_.new_user_level, hash, today_, error)) {
      const UserLookup lookup = users_.Find(name->text(), today_);
      if (lookup.account) {
        io_.Write("Welcome, " + name->text() + "!\r\n");
        log_("New user " + Quoted(name->text()) + " registered" + From() + " at level " +
             std::to_string(settings_.new_user_level) + " and logged in");
        return LoginResult{LoginEnd::kRegistered, lookup.account->row};
      }
      error = lookup.error;
    }
    io_.Write(kCannotRegister);
    log_("Registration of " + Quoted(name->text()) + From() + " failed: " + error);
    return LoginResult{LoginEnd::kFailed, std::nullopt};
  }

  // A name that may be a new user's and is not taken; nothing when cancelled, or stop_.
  std::optional<Secret> NewName() {
    for (int attempt = 0; attempt < settings_.tries; ++attempt) {
      auto name = Ask(kNewName, kMaxUserNameLength, Echo::kShown);
      if (!name) {
        stop_ = last_stop_;
        return std::nullopt;
      }
      if (name->text().empty()) break;
      if (const auto problem = NewUserNameProblem(name->text()); !problem.empty()) {
        io_.Write(problem + "\r\n");
      } else if (IsReservedName(name->text(), settings_.reserved_names) ||
                 !users_.Find(name->text(), today_).missing) {
        // Costs as much as a wrong try, so that names cannot be tried faster than passwords.
        io_.Write(kNameTaken);
        WaitAfterWrongTry();
      } else {
        return name;
      }
    }
    log_("Registration" + From() + " cancelled");
    return std::nullopt;
  }

  // A password typed the same twice; nothing when cancelled, or stop_.
  std::optional<Secret> NewPassword() {
    for (int attempt = 0; attempt < settings_.tries; ++attempt) {
      auto first = Ask(kNewPassword, kMaxPasswordLength, Echo::kHidden);
      if (first && first->text().empty()) break;
      auto second = first ? Ask(kPasswordAgain, kMaxPasswordLength, Echo::kHidden) : std::nullopt;
      if (!second) {
        stop_ = last_stop_;
        return std::nullopt;
      }
      if (first->text() != second->text()) {
        io_.Write(kPasswordsDiffer);
      } else if (const auto problem = PasswordProblem(first->text(), settings_.min_password_length);
                 !problem.empty()) {
        io_.Write(problem + "\r\n");
      } else {
        return first;
      }
    }
    log_("Registration" + From() + " cancelled");
    return std::nullopt;
  }

  LineIo& io_;
  UserStore& users_;
  const LoginSettings& settings_;
  const LoginLog& log_;
  const std::string today_;
  std::optional<LineRead::End> last_stop_;  // why the last Ask got no line
  std::optional<LineRead::End> stop_;       // why the registration ended the call
  bool time_up_ = false;                    // the last Ask ended at the login's deadline
};

}  // namespace

std::string UnknownNameForLog(std::string_view name) {
  return UnknownName(name);
}

LoginSettings LoginSettingsOf(const BoardSettings& board) {
  LoginSettings settings;
  settings.new_callers = board.new_callers;
  settings.new_user_level = board.new_user_level;
  settings.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(board.login_seconds);
  settings.fail_delay = std::chrono::seconds(board.login_fail_delay_seconds);
  settings.min_password_length = static_cast<std::size_t>(board.min_password_length);
  settings.reserved_names = board.reserved_names;
  return settings;
}

LoginResult RunLoginDialog(LineIo& io, UserStore& users, const LoginSettings& settings,
                           const LoginLog& log) {
  return LoginDialog(io, users, settings, log).Run();
}

LoginResult RunRegistration(LineIo& io, UserStore& users, const LoginSettings& settings,
                            const LoginLog& log) {
  return LoginDialog(io, users, settings, log).Registration();
}

PasswordCheck CheckCallerPassword(UserStore& users, const std::string& name,
                                  const std::string& password) {
  const UserLookup lookup = users.Find(name, LocalDay());
  bool matches = false;
  if (lookup.account && lookup.account->password_hash) {
    matches = PasswordMatches(password, *lookup.account->password_hash);
  } else {
    SpendOneCheck(password);
  }
  PasswordCheck check;
  check.refusal = RefusalReason(lookup, matches);
  if (check.refusal.empty()) check.user = lookup.account->row;
  return check;
}

}  // namespace kestovar::board
