#include "board/callers/login/login_dialog.h"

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

std::string Quoted(std::string_view name) {
  return "\"" + QuotedForTerminal(name) + "\"";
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
      if (name->text().empty()) continue;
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
    }
    io_.Write(kTooManyTries);
    log_("Login refused after " + std::to_string(settings_.tries) + " wrong tries");
    return {LoginEnd::kRefused, std::nullopt};
  }

 private:
  // The line typed at `prompt`; nothing when the caller went or was idle (last_stop_ says which).
  std::optional<Secret> Ask(std::string_view prompt, std::size_t max_length, Echo echo) {
    io_.Write(prompt);
    LineRead read = io_.ReadLine(max_length, echo, settings_.idle);
    if (read.end != LineRead::End::kLine) {
      last_stop_ = read.end;
      return std::nullopt;
    }
    return std::optional<Secret>(std::in_place, std::move(read.text));
  }

  LoginResult Ended(LineRead::End end) {
    if (end == LineRead::End::kIdle) {
      io_.Write(kIdleGoodbye);
      log_("Login ended: no key for " + std::to_string(settings_.idle.count() / 1000) + " s");
      return {LoginEnd::kIdle, std::nullopt};
    }
    log_("Login ended: the caller hung up");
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
      log_("Login: " + Quoted(lookup.account->row.name) + " logged in");
      return LoginResult{LoginEnd::kLoggedIn, lookup.account->row};
    }
    io_.Write(kWrong);
    log_("Login refused for " + Quoted(name) + ": " + refusal);
    return std::nullopt;
  }

  // A new user made and logged in; nothing when the caller cancelled, went or was idle (then
  // stop_ is set).
  std::optional<LoginResult> Register() {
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
        log_("New user " + Quoted(name->text()) + " registered at level " +
             std::to_string(settings_.new_user_level) + " and logged in");
        return LoginResult{LoginEnd::kRegistered, lookup.account->row};
      }
      error = lookup.error;
    }
    io_.Write(kCannotRegister);
    log_("Registration of " + Quoted(name->text()) + " failed: " + error);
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
      } else if (!users_.Find(name->text(), today_).missing) {
        io_.Write(kNameTaken);
      } else {
        return name;
      }
    }
    log_("Registration cancelled");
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
      if (first->text() == second->text()) return first;
      io_.Write(kPasswordsDiffer);
    }
    log_("Registration cancelled");
    return std::nullopt;
  }

  LineIo& io_;
  UserStore& users_;
  const LoginSettings& settings_;
  const LoginLog& log_;
  const std::string today_;
  std::optional<LineRead::End> last_stop_;  // why the last Ask got no line
  std::optional<LineRead::End> stop_;       // why the registration ended the call
};

}  // namespace

LoginSettings LoginSettingsOf(const BoardSettings& board) {
  LoginSettings settings;
  settings.new_callers = board.new_callers;
  settings.new_user_level = board.new_user_level;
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
