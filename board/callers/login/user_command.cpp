/*
 * Carries out the sysop's user commands: adding, listing, showing, changing and removing the
 * board's users. RunUserCommand has the arguments parsed into a UserCommandLine, opens the system
 * directory, its settings and the user store in that order, and hands all of it as one Context to
 * the function that a table pairs with the action word. The same table tells the parser which
 * options and how many words an action takes. The action functions write results to the output
 * stream, send messages to the error stream and return the exit code. Passwords and key files are
 * read by helpers that return nothing and set a message on failure.
 */
#include "board/callers/login/user_command.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iomanip>
#include <istream>
#include <ostream>

#include "board/auth/password_hash.h"
#include "board/auth/public_key.h"
#include "board/callers/login/account_rules.h"
#include "board/callers/login/password_entry.h"
#include "board/charset/quoted.h"
#include "board/system/arguments.h"
#include "board/system/board_settings.h"
#include "board/system/system_directory.h"

namespace kestovar::board {
namespace {

constexpr const char* kProgram = "kestovar-board: ";

// The options an action takes beside --sysdir and --help.
enum Option : unsigned {
  // Each option is one bit, so that an action's allowed options and the options given can be held
  // as masks and compared in one step. A new option needs the next free power of two.
  kLevelOption = 1,
  kPasswordOption = 2,
  kPasswordStdinOption = 4,
  kCharsetOption = 8,
  kKeyOption = 16,
};

// What an action function works with. All but the day are references to objects that
// RunUserCommand holds, so a Context must not outlive that call. The day is taken once, so that
// the store calls of one command agree on it even if midnight passes meanwhile.
struct Context {
  const UserCommandLine& line;
  const UserCommandIo& io;
  UserStore& users;
  const BoardSettings& settings;
  std::string today;
};

// Declared ahead because the table below needs their addresses, while their bodies need helpers
// that come after it.
int AddUser(Context& context);
int ListUsers(Context& context);
int SetUser(Context& context);
int DeleteUser(Context& context);
int ShowUser(Context& context);

// One row of the command table: the word typed, whether a NAME must follow it, the mask of options
// it accepts, and the function that runs it.
struct Action {
  const char* word;
  bool takes_name;
  unsigned options;
  int (*run)(Context&);
};
// A new action needs a row here, and its word in the messages of CombinationProblem and in the
// usage text, which are written by hand. The masks add up: add accepts 1 + 2 + 4 = 7, set accepts
// 31, and 0 accepts none of these options. For add, --password changes nothing, since AddUser asks
// for a password in any case.
constexpr Action kActions[] = {
    {"add", true, kLevelOption | kPasswordOption | kPasswordStdinOption, AddUser},
    {"list", false, 0, ListUsers},
    {"set", true,
     kLevelOption | kPasswordOption | kPasswordStdinOption | kCharsetOption | kKeyOption, SetUser},
    {"del", true, 0, DeleteUser},
    {"show", true, 0, ShowUser},
};

// The match is exact, case included. Null means no such action: CombinationProblem turns that into
// a message, and RunUserCommand relies on it having done so.
const Action* FindAction(const std::string& word) {
  for (const auto& action : kActions) {
    if (word == action.word) return &action;
  }
  return nullptr;
}

std::string Quoted(const std::string& name) {
  return "\"" + QuotedForTerminal(name) + "\"";
}

// Returns the exit code, so that an action can report and leave in one statement.
int Failed(const Context& context, const std::string& message) {
  context.io.err << kProgram << message << '\n';
  return kExitError;
}

// Reads a whole decimal number from 0 to 32767, the largest a 16-bit level can hold. Parsing into
// an int first lets 40000 be read and then refused by range instead of wrapping. "12x" fails
// because parsing stops before the end of the text, and "" and "+5" fail because from_chars finds
// no number there.
std::optional<std::int16_t> Level(const std::string& text) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < 0 || value > 32767) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(value);
}

// The options `line` gives that its action may not take.
unsigned OptionsGiven(const UserCommandLine& line) {
  // Level and charset count when they hold a value, so --level 0 is given too. Adding and removing
  // a key share one bit, as an action takes both or neither.
  return (line.level ? kLevelOption : 0u) | (line.password ? kPasswordOption : 0u) |
         (line.password_stdin ? kPasswordStdinOption : 0u) | (line.charset ? kCharsetOption : 0u) |
         (line.add_key || line.del_key ? kKeyOption : 0u);
}

// Checks what the words and options say together; empty when they make a command.
std::string CombinationProblem(UserCommandLine& line, const std::vector<std::string>& words) {
  // Besides checking, this fills in the action and the name, and for set it settles the password
  // flag. The word checks come first because the later ones need a known action.
  if (words.empty()) return "user needs one of add, list, show, set, del";
  const Action* action = FindAction(words[0]);
  if (action == nullptr)
    return "no user command " + Quoted(words[0]) + " (add, list, show, set, del)";
  line.action = words[0];
  // The count includes the action word itself: "show NAME" is two words, "list" is one.
  const std::size_t wanted = action->takes_name ? 2 : 1;
  if (words.size() < wanted) return "user " + line.action + " needs a NAME";
  if (words.size() > wanted)
    return "user " + line.action + ": one word too many: " + Quoted(words[wanted]);
  if (action->takes_name) line.name = words[1];
  // Leaves the bits that were given but are not allowed. For "list --level 5" that is 1 & ~0 = 1,
  // so the option is refused; for "add" with the same option it is 1 & ~7 = 0.
  if ((OptionsGiven(line) & ~action->options) != 0) {
    return "user " + line.action + " does not take that option (see kestovar-board user --help)";
  }
  // The rules for names are applied to new names alone; the other actions look the name up in the
  // store as typed.
  if (line.action == "add") {
    if (auto problem = NewUserNameProblem(line.name); !problem.empty()) return problem;
  }
  if (line.action == "set") {
    // For set, --password-stdin by itself also asks for a password change, so SetUser need test
    // just one flag.
    line.password = line.password || line.password_stdin;
    if (!line.level && !line.password && !line.charset && !line.add_key && !line.del_key) {
      return "user set needs something to set: --level N, --password, --charset, --add-key or "
             "--del-key";
    }
  }
  return {};
}

// The new password, read as the command line says and checked; nullopt and a message if none.
std::optional<Secret> NewPassword(const Context& context, std::string& error) {
  const std::string prompt = "Password for " + Quoted(context.line.name) + ": ";
  // Standard input wins when both password options are given. The prompt is used at the terminal
  // only.
  auto password = context.line.password_stdin ? ReadPasswordLine(context.io.in, error)
                                              : ReadNewPasswordFromTerminal(prompt, error);
  if (!password) return std::nullopt;
  if (const auto problem = PasswordProblem(
          password->text(), static_cast<std::size_t>(context.settings.min_password_length));
      !problem.empty()) {
    // This promise holds because AddUser and SetUser get the password before their first write to
    // the store. Keep that order in any new caller.
    error = problem + " Nothing was changed.";
    return std::nullopt;
  }
  return password;
}

// The hash of a new password; nullopt and a message when there is none.
std::optional<std::string> NewPasswordHash(const Context& context, std::string& error) {
  // The clear password lives in a Secret local to this function and is wiped when it returns; only
  // the hash goes on to the caller.
  const auto password = NewPassword(context, error);
  if (!password) return std::nullopt;
  auto hash = HashPassword(password->text());
  if (!hash) error = "cannot make a password hash (libcrypt failed); nothing was changed";
  return hash;
}

// The public key in the file named `path`; nothing and a message when there is none.
std::optional<PublicKeyText> KeyFromFile(const std::string& path, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = Quoted(path) + ": cannot be read";
    return std::nullopt;
  }
  // The whole file goes to the parser, which decides whether it is a key. Its message is then put
  // after the file's name, so that the sysop sees which file was meant.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto key = ParsePublicKey(text, error);
  if (!key) error = Quoted(path) + ": " + error;
  return key;
}

// Adds or removes the key the command line names; what was done, or nothing and a message.
std::optional<std::string> ChangeKeys(const Context& context, std::string& error) {
  // Each part of the returned text starts with a comma and a space, because SetUser appends it to
  // a list built the same way. With both options given, the key is added before the other is
  // removed.
  const auto& line = context.line;
  std::string done;
  if (line.add_key) {
    const auto key = KeyFromFile(*line.add_key, error);
    if (!key || !context.users.AddKey(line.name, key->Line(), error)) return std::nullopt;
    done += ", the key " + PublicKeyFingerprint(*key);
  }
  if (line.del_key) {
    // A fingerprint as given, else the key in the file of that name.
    std::string fingerprint = *line.del_key;
    // The prefix decides how the value is read: "SHA256:..." is taken as a fingerprint and not
    // looked for on disk, anything else is a path. A file whose own name starts that way can be
    // given as "./SHA256:...".
    if (!fingerprint.starts_with("SHA256:")) {
      const auto key = KeyFromFile(*line.del_key, error);
      if (!key) return std::nullopt;
      fingerprint = PublicKeyFingerprint(*key);
    }
    bool removed = false;
    // Keys are compared by fingerprint, not by their stored line, but are deleted by that line
    // exactly as stored. A stored key that cannot be parsed has no fingerprint to compare and is
    // passed over. The loop goes on after a match, so that further lines with the same fingerprint
    // go too.
    for (const auto& stored : context.users.Keys(line.name, error)) {
      std::string unreadable;
      const auto key = ParsePublicKey(stored, unreadable);
      if (!key || PublicKeyFingerprint(*key) != fingerprint) continue;
      if (!context.users.DeleteKey(line.name, stored, error)) return std::nullopt;
      removed = true;
    }
    if (!removed) {
      error = "the user has no key " + fingerprint + "; nothing was removed";
      return std::nullopt;
    }
    done += ", without the key " + fingerprint;
  }
  return done;
}

int AddUser(Context& context) {
  const auto& name = context.line.name;
  const auto existing = context.users.Find(name, context.today);
  // Find has three outcomes: the name is missing, which is what add needs; an account was found;
  // or neither, which means that the lookup itself failed. Testing for a missing name, not for an
  // absent account, keeps a failed lookup from being taken for a free name.
  if (!existing.missing) {
    return Failed(context, existing.account
                               ? "user " + Quoted(existing.account->row.name) + " is there already"
                               : existing.error);
  }
  std::string error;
  // The password is asked for after the name is known to be free, so that nobody types one twice
  // for a user who exists.
  const auto hash = NewPasswordHash(context, error);
  if (!hash) return Failed(context, error);
  // A level of 0 from the command line is kept as 0; the setting is used only when --level was not
  // given.
  const auto level = context.line.level.value_or(context.settings.new_user_level);
  if (!context.users.Add(name, level, hash, context.today, error)) return Failed(context, error);
  context.io.out << "added user " << Quoted(name) << " at level " << level << '\n';
  return kExitOrdinary;
}

// The minutes the user has left today: the level's daily minutes less those used, never
// below zero (a level the settings do not list has none).
std::int64_t MinutesLeft(const BoardSettings& settings, const UserRow& row) {
  const auto* limits = settings.Find(row.level);
  const std::int64_t daily = limits ? limits->daily_minutes : 0;
  // With 60 daily minutes, 45 used leaves 15, while 75 used gives -15 and so 0.
  return std::max<std::int64_t>(daily - row.minutes_used, 0);
}

// One line of the user list, in 80 columns: name, level, password, charset, minutes left today,
// kilobytes downloaded today.
void ListLine(std::ostream& out, const std::string& name, const std::string& level,
              const std::string& password, const std::string& charset, const std::string& left,
              const std::string& kilobytes) {
  // The name column has two places more than the longest name, for the quotes. With names of 35
  // characters the widths and gaps add up to 37+6+2+8+2+7+2+5+2+8 = 79. The alignment stays set on
  // the stream until changed, hence the switches between left and right; setw holds for one item
  // and widens for longer text instead of cutting it.
  out << std::left << std::setw(static_cast<int>(kMaxUserNameLength) + 2) << name << std::right
      << std::setw(6) << level << "  " << std::left << std::setw(8) << password << "  "
      << std::setw(7) << charset << "  " << std::right << std::setw(5) << left << "  "
      << std::setw(8) << kilobytes << '\n';
}

int ListUsers(Context& context) {
  std::string error;
  const auto list = context.users.List(context.today, error);
  if (!list) return Failed(context, error);
  // The headings go through the same function as the rows, so a changed width moves both.
  ListLine(context.io.out, "Name", "Level", "Password", "Charset", "Left", "KB today");
  for (const auto& user : list->users) {
    const auto& row = user.row;
    ListLine(context.io.out, Quoted(row.name), std::to_string(row.level),
             user.password_hash ? "yes" : "no", std::string(UserCharsetName(row.charset)),
             std::to_string(MinutesLeft(context.settings, row)),
             std::to_string(row.kilobytes_downloaded));
    // Each SSH key of the user on a line of its own, below.
    for (const auto& stored : context.users.Keys(row.name, error)) {
      // A stored key that does not parse is still listed, as "(unreadable)", so that the sysop
      // learns of it; the parser's own message is not shown.
      std::string unreadable;
      const auto key = ParsePublicKey(stored, unreadable);
      context.io.out << "    key "
                     << (key ? PublicKeyFingerprint(*key) + " " + key->type +
                                   (key->comment.empty() ? ""
                                                         : " " + QuotedForTerminal(key->comment))
                             : "(unreadable)")
                     << '\n';
    }
  }
  // Entries the store refused do not stop the list: the good users are printed first, then each
  // refusal goes to the error stream, and the exit code tells scripts that the list is not
  // complete.
  for (const auto& refusal : list->refused) context.io.err << kProgram << refusal << '\n';
  return list->refused.empty() ? kExitOrdinary : kExitError;
}

// Everything the record holds of one user, a line each.
int ShowUser(Context& context) {
  const auto found = context.users.Find(context.line.name, context.today);
  if (!found.account) {
    return Failed(context, found.missing
                               ? "user " + Quoted(context.line.name) + ": not in the user database"
                               : found.error);
  }
  const auto& row = found.account->row;
  // Null when the settings do not list the user's level. Such a user is shown as waiting for the
  // sysop, with no minutes left and 0 kilobytes a day.
  const auto* limits = context.settings.Find(row.level);
  auto& out = context.io.out;
  out << "Name:                  " << Quoted(row.name) << '\n'
      << "Level:                 " << row.level
      << (limits && limits->daily_minutes > 0 ? "" : " (no minutes: waits for the sysop)") << '\n'
      << "Password:              " << (found.account->password_hash ? "yes" : "no") << '\n'
      << "Charset:               " << UserCharsetName(row.charset) << '\n'
      << "Minutes used today:    " << row.minutes_used << '\n'
      << "Time left today:       " << MinutesLeft(context.settings, row) << " minutes\n"
      << "Kilobytes downloaded:  " << row.kilobytes_downloaded << " today, of "
      << (limits ? limits->daily_kilobytes : 0) << " a day\n";
  std::string error;
  // The totals are asked for by the name as stored, not as typed. They are read after the first
  // part has been printed, so if this fails that part is already out and the exit code is 1.
  const auto totals = context.users.Totals(found.account->row.name, error);
  if (!totals) return Failed(context, error);
  const auto& sum = totals->transfers;
  out << "Calls:                 " << totals->calls << '\n'
      << "First call:            " << (totals->calls > 0 ? totals->first_call : "none") << '\n'
      << "Last call:             " << (totals->calls > 0 ? totals->last_call : "none") << '\n'
      << "Downloaded in all:     " << sum.files_downloaded << " file(s), "
      << sum.kilobytes_downloaded << " KB\n"
      << "Uploaded in all:       " << sum.files_uploaded << " file(s), " << sum.kilobytes_uploaded
      << " KB\n";
  return kExitOrdinary;
}

// Makes the changes as separate store calls in a fixed order: level, character set, password,
// keys. The first that fails ends the command with its message, and the later ones are not tried.
// The summary is printed when all have succeeded.
int SetUser(Context& context) {
  const auto& line = context.line;
  const auto found = context.users.Find(line.name, context.today);
  if (!found.account) return Failed(context, found.error);
  std::string error;
  std::optional<std::string> hash;
  // The password first: nothing is changed unless it could be had.
  if (line.password && !(hash = NewPasswordHash(context, error))) return Failed(context, error);
  std::string done;
  if (line.level) {
    if (!context.users.Apply(line.name, {0, 0, line.level}, context.today, error))
      return Failed(context, error);
    done += ", level " + std::to_string(*line.level);
  }
  if (line.charset) {
    if (!context.users.SetCharset(line.name, *line.charset, error)) return Failed(context, error);
    done += ", character set " + std::string(UserCharsetName(*line.charset));
  }
  if (hash) {
    if (!context.users.SetPasswordHash(line.name, *hash, error)) return Failed(context, error);
    done += ", a new password";
  }
  if (line.add_key || line.del_key) {
    const auto keys = ChangeKeys(context, error);
    if (!keys) return Failed(context, error);
    done += *keys;
  }
  // Each change added a piece that starts with a comma, so dropping one character turns ", level
  // 20, a new password" into " level 20, a new password" after the colon. The text cannot be empty
  // here, where substr(1) would throw, because CombinationProblem refuses a set without any
  // change.
  context.io.out << "user " << Quoted(found.account->row.name) << ":" << done.substr(1) << '\n';
  return kExitOrdinary;
}

// There is no lookup first: the store's own message tells why a removal failed. The name is echoed
// as it was typed.
int DeleteUser(Context& context) {
  std::string error;
  if (!context.users.Delete(context.line.name, error)) return Failed(context, error);
  context.io.out << "removed user " << Quoted(context.line.name) << '\n';
  return kExitOrdinary;
}

}  // namespace

// Options and words may come in any order; words are collected and judged together at the end. A
// value option given again replaces the earlier value. Nothing is returned, and the message is
// set, at the first argument that is wrong.
std::optional<UserCommandLine> ParseUserCommandLine(const std::vector<std::string>& arguments,
                                                    std::string& error) {
  UserCommandLine line;
  std::vector<std::string> words;
  ArgumentReader reader(arguments);
  while (reader.Next()) {
    const std::string& argument = reader.argument();
    if (!reader.IsOption()) {
      words.push_back(argument);
      continue;
    }
    auto value = [&] { return reader.Value(error); };
    if (argument == "--help") {
      line.help = true;
    } else if (argument == "--sysdir") {
      // Here and below the optional is assigned and then tested for holding a value. The test does
      // not look at the value itself, so --level 0 passes.
      if (!(line.system_directory = value())) return std::nullopt;
    } else if (argument == "--password") {
      line.password = true;
    } else if (argument == "--password-stdin") {
      line.password_stdin = true;
    } else if (argument == "--level") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (!(line.level = Level(*text))) {
        error = "--level needs a level from 0 to 32767";
        return std::nullopt;
      }
    } else if (argument == "--add-key") {
      if (!(line.add_key = value())) return std::nullopt;
    } else if (argument == "--del-key") {
      if (!(line.del_key = value())) return std::nullopt;
    } else if (argument == "--charset") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (!(line.charset = UserCharsetNamed(*text))) {
        error = "--charset needs utf-8, cp437 or auto";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + QuotedForTerminal(argument) + " (see kestovar-board user --help)";
      return std::nullopt;
    }
  }
  // Help skips the check of the words, so "user --help" works without an action. It is tested
  // after the loop, so a bad option elsewhere on the line is still an error.
  if (line.help) return line;
  error = CombinationProblem(line, words);
  if (!error.empty()) return std::nullopt;
  return line;
}

// The limits, defaults and exit codes here are plain text, not taken from the constants. A change
// to the level range in Level, to the name rules or to the table of actions has to be made here as
// well.
std::string UserUsageText() {
  return R"(Usage: kestovar-board user add NAME [--level N] [--password-stdin]
       kestovar-board user list
       kestovar-board user show NAME
       kestovar-board user set NAME [--level N] [--password] [--password-stdin]
                                    [--charset utf-8|cp437|auto]
                                    [--add-key FILE] [--del-key FILE|FINGERPRINT]
       kestovar-board user del NAME
Keeps the board's users in USERS.DB of the system directory.

  add NAME        a new user, at NewUserLevel of BOARD.CFG unless --level says
                  otherwise, with a password (asked for); a name has 1 to 35
                  printable ASCII characters and is not NEW
  list            every user: name, level, whether it has a password, its
                  character set, the minutes left and the kilobytes downloaded
                  today; below it, each SSH key of the user (fingerprint, type,
                  comment)
  show NAME       everything the user's record holds
  set NAME        changes what the options say
  del NAME        removes the user

Options:
  --sysdir DIR        the system directory (default: $XDG_DATA_HOME/kestovar,
                      else ~/.local/share/kestovar, made from the shipped one)
  --level N           the security level, 0 to 32767
  --password          set: a new password (asked for)
  --password-stdin    read the password as one line of standard input instead
                      of asking at the terminal (for scripts)
  --charset CHARSET   set: utf-8, cp437, or auto (the board finds out)
  --add-key FILE      set: a public key the user may log in with over SSH (a
                      .pub file as ssh-keygen writes it)
  --del-key KEY       set: removes that key: its .pub file, or its fingerprint
                      (SHA256:..., as user list shows it)
  --help              show this text

A password is asked for twice at the terminal, without echo, and never taken
from the command line. Only its hash is kept. A user without a password
cannot log in as a caller (the local kestovar console needs none).

Exit codes: 0 done, 1 failed, 2 a bad command line.
)";
}

// A bad command line gives its own exit code before anything on disk is touched, and help is
// printed without needing a system directory.
int RunUserCommand(const std::vector<std::string>& arguments, const UserCommandIo& io) {
  std::string error;
  const auto line = ParseUserCommandLine(arguments, error);
  if (!line) {
    io.err << kProgram << error << '\n';
    return kExitUsage;
  }
  if (line->help) {
    io.out << UserUsageText();
    return kExitOrdinary;
  }
  std::string made;
  const auto directory = ResolveSystemDirectory(line->system_directory, false,
                                                io.shipped_system_directory, made, error);
  // Notes go to the error stream, so that the output of a command such as list stays clean for
  // scripts. This comes before the checks below, so the note is shown even when a later step
  // fails.
  if (!made.empty()) io.err << kProgram << made << '\n';
  // Each step runs only if the one before it succeeded. A failed directory leaves settings and
  // users empty without calling their loaders, so the message of the step that failed is still in
  // error when it is printed.
  auto settings = directory ? LoadBoardSettings(*directory, error) : std::nullopt;
  auto users = settings ? UserStore::Open(*directory / kUserDatabaseFile, error) : std::nullopt;
  if (!users) {
    io.err << kProgram << error << '\n';
    return kExitError;
  }
  Context context{*line, io, *users, *settings, LocalDay()};
  // The lookup cannot give null here, because the parser accepted the action word through the same
  // table.
  return FindAction(line->action)->run(context);
}

}  // namespace kestovar::board
