/*
 * Runs the login dialog against scripted callers and checks its result, the text shown, the pauses
 * and the log. ScriptedLines hands the dialog one prepared answer per read and records what it
 * writes, while Board supplies a real user store in a temporary directory and turns its config
 * text into the login settings. FixedGate replaces the decisions about waits and registrations
 * where a test needs them fixed. A Board keeps its users, log, gate and deadline from one Login
 * call to the next, so tests that log in several times build on what came before.
 */
#include "board/callers/login/login_dialog.h"

#include <crypt.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include "board/auth/password_hash.h"
#include "tests/board/callers/login/login_fixture.h"

// Every password hash the login computes, with the setting it is computed with: this program's
// crypt_r stands before libcrypt's, counts, and hands on.
namespace {
std::vector<std::string> g_hash_settings;
}  // namespace

// C linkage gives this function the plain symbol name that callers of crypt_r are bound to; a
// mangled name would leave them with the library's function and the list empty.
extern "C" char* crypt_r(const char* phrase, const char* setting, struct crypt_data* data) {
  using Crypt = char* (*)(const char*, const char*, struct crypt_data*);
  // RTLD_NEXT searches behind this program, so it finds the library's function; an ordinary lookup
  // could return this one and recurse without end. The static keeps the pointer after the first
  // call.
  static const auto real = reinterpret_cast<Crypt>(dlsym(RTLD_NEXT, "crypt_r"));
  // The setting is copied into a string, so the record outlives the caller's buffer.
  g_hash_settings.emplace_back(setting);
  return real(phrase, setting, data);
}

namespace kestovar::board {
namespace {

using namespace std::chrono_literals;
using End = LineRead::End;

// A caller who types the lines of a script; after the last one the caller hangs up.
class ScriptedLines : public LineIo {
 public:
  explicit ScriptedLines(std::vector<LineRead> lines) : lines_(lines.begin(), lines.end()) {}

  void Write(std::string_view text) override { written_ += text; }
  // The length limit is ignored, and typed text is not echoed into written_. Whatever a test finds
  // there was therefore written by the dialog itself.
  LineRead ReadLine(std::size_t, Echo echo, std::chrono::milliseconds idle) override {
    echoes_.push_back(echo);
    // Only the last read's limit is kept.
    idle_ = idle;
    // A dialog that asks for more than the script holds gets a hang-up instead of blocking the
    // test.
    if (lines_.empty()) return {End::kHungUp, {}};
    LineRead line = lines_.front();
    lines_.pop_front();
    return line;
  }

  // The dialog's pauses are counted, not waited.
  void Pause(std::chrono::milliseconds time) override {
    pauses_.push_back(time);
    // The mark puts the pause in sequence with the text, so a test can check that it follows the
    // answer.
    written_ += "<pause>";
  }

  const std::string& written() const { return written_; }
  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }
  const std::vector<Echo>& echoes() const { return echoes_; }
  std::chrono::milliseconds idle() const { return idle_; }
  // True once every line was taken, also if the dialog then asked for more.
  bool finished() const { return lines_.empty(); }

 private:
  std::deque<LineRead> lines_;
  std::string written_;
  std::vector<Echo> echoes_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::chrono::milliseconds idle_{0};
};

// The server's word on the caller's address, as a test sets it.
class FixedGate : public LoginGate {
 public:
  std::chrono::milliseconds WrongTry(std::chrono::milliseconds least) override {
    // Records the least wait the dialog asked for but answers with the fixed one, so a test can
    // check both sides of the exchange.
    leasts.push_back(least);
    return wait;
  }
  bool MayRegister() override {
    ++registrations_asked;
    return may_register;
  }

  // Differs from the 2000 ms used without a gate and from the 1000 ms one test configures, so a
  // pause of this length must have come from the gate.
  std::chrono::milliseconds wait{3500};
  bool may_register = true;
  std::vector<std::chrono::milliseconds> leasts;
  int registrations_asked = 0;
};

LineRead Typed(std::string text) {
  return {End::kLine, std::move(text)};
}

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(LoginDialog, EachOutcomeAnswersTheCallerAndWritesTheLog) {
  const std::string kWrong = "Wrong name or password.";
  struct Case {
    const char* label;
    std::vector<LineRead> lines;
    LoginEnd end;
    const char* user;      // the user logged in, if any
    int wrong_answers;     // how often the caller is told "Wrong name or password."
    const char* log_last;  // in the last log line
  };
  // The first case types "ann" and expects "Ann": the name is found in any case and reported as
  // stored. The idle case expects "0 s" because the fixture's limit of 250 ms is shown in whole
  // seconds.
  const Case cases[] = {
      {"right password",
       {Typed("ann"), Typed("open sesame")},
       LoginEnd::kLoggedIn,
       "Ann",
       0,
       "Login: \"Ann\" logged in"},
      {"wrong, then right",
       {Typed("Ann"), Typed("open sesamE"), Typed("Ann"), Typed("open sesame")},
       LoginEnd::kLoggedIn,
       "Ann",
       1,
       "\"Ann\" logged in"},
      {"an empty name asks again",
       {Typed(""), Typed("Ann"), Typed("open sesame")},
       LoginEnd::kLoggedIn,
       "Ann",
       0,
       "\"Ann\" logged in"},
      {"an empty name is a try: Enter alone cannot hold the prompt",
       {Typed(""), Typed(""), Typed("")},
       LoginEnd::kRefused,
       nullptr,
       0,
       "Login refused after 3 wrong tries"},
      {"a flood at the name",
       {{End::kFlood, {}}},
       LoginEnd::kFlood,
       nullptr,
       0,
       "Login ended: the caller sent too much"},
      {"three wrong tries: wrong password, unknown name, no password",
       {Typed("Ann"), Typed("x"), Typed("Bob"), Typed("open sesame"), Typed("Nopass"), Typed("")},
       LoginEnd::kRefused,
       nullptr,
       3,
       "Login refused after 3 wrong tries"},
      {"idle at the name",
       {{End::kIdle, {}}},
       LoginEnd::kIdle,
       nullptr,
       0,
       "Login ended: no key for 0 s"},
      {"idle at the password",
       {Typed("Ann"), {End::kIdle, {}}},
       LoginEnd::kIdle,
       nullptr,
       0,
       "no key for"},
      {"hang-up at the password",
       {Typed("Ann"), {End::kHungUp, {}}},
       LoginEnd::kHungUp,
       nullptr,
       0,
       "Login ended: the caller hung up"},
      {"registration is off: NEW is a name like any",
       {Typed("NEW"), Typed("pw"), {End::kHungUp, {}}},
       LoginEnd::kHungUp,
       nullptr,
       1,
       "the caller hung up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new Board for each case keeps log lines and users from leaking into the next.
    Board board;
    ScriptedLines caller(c.lines);
    const auto result = board.Login(caller);
    EXPECT_EQ(result.end, c.end);
    // A line left over would mean that the dialog ended earlier than the case intends.
    EXPECT_TRUE(caller.finished());
    // The fixture's default idle limit must reach the reads unchanged.
    EXPECT_EQ(caller.idle(), 250ms);
    // Stops the test on a mismatch, because the checks below dereference the user.
    ASSERT_EQ(result.user.has_value(), c.user != nullptr);
    if (c.user) {
      EXPECT_EQ(result.user->name, c.user);
      EXPECT_EQ(result.user->level, 20);
      EXPECT_EQ(result.user->charset, UserCharset::kCp437);
    }
    int wrong = 0;
    for (auto at = caller.written().find(kWrong); at != std::string::npos;
         at = caller.written().find(kWrong, at + 1)) {
      ++wrong;
    }
    EXPECT_EQ(wrong, c.wrong_answers) << caller.written();
    // With registration off, neither the prompt nor an answer may mention the word.
    EXPECT_EQ(caller.written().find("NEW"), std::string::npos) << caller.written();
    ASSERT_FALSE(board.log.empty());
    EXPECT_NE(board.log.back().find(c.log_last), std::string::npos) << board.AllLog();
    // Passwords are read hidden and never reach the log; names do, quoted.
    for (std::size_t i = 0; i < c.lines.size() && i < caller.echoes().size(); ++i) {
      // Each read takes one line, so entry i of echoes tells how line i was read. Empty lines are
      // skipped because searching for an empty string always succeeds.
      if (caller.echoes()[i] == Echo::kHidden && !c.lines[i].text.empty()) {
        EXPECT_EQ(board.AllLog().find(c.lines[i].text), std::string::npos) << board.AllLog();
      }
    }
  }
}

TEST(LoginDialog, AWrongTryIsLoggedWithItsReasonAndTheCallerIsToldTheSame) {
  Board board;
  ScriptedLines caller(
      {Typed("Ann"), Typed("x"), Typed("Bob"), Typed("x"), Typed("Nopass"), Typed("x")});
  board.Login(caller);
  // Three refusals and the closing line about too many tries.
  ASSERT_EQ(board.log.size(), 4u) << board.AllLog();
  EXPECT_EQ(board.log[0], "Login refused for \"Ann\": wrong password");
  // A name that is no user's may be a password typed at the name: only its length and a hash.
  EXPECT_EQ(board.log[1].rfind("Login refused for an unknown name (3 characters, #", 0), 0u)
      << board.log[1];
  EXPECT_EQ(board.log[1].find("Bob"), std::string::npos);
  EXPECT_EQ(board.log[2], "Login refused for \"Nopass\": the user has no password");
  // Each try looks the same to the caller: prompt, prompt, answer, and the pause after it.
  const std::string one_try = "Name: Password: Wrong name or password.\r\n<pause>";
  EXPECT_EQ(caller.written(), one_try + one_try + one_try + "Too many wrong tries. Goodbye.\r\n");
  // The pause follows the third try as well, before the goodbye. No gate is set here, so the
  // dialog's own delay applies.
  EXPECT_EQ(caller.pauses(), std::vector<std::chrono::milliseconds>(3, 2000ms));
}

TEST(LoginDialog, TheSameUnknownNameHasTheSameHashAndTheAddressComesFirst) {
  Board board;
  ScriptedLines caller({Typed("hunter22"), Typed("x"), Typed("hunter22"), Typed("x"),
                        Typed("hunter23"), Typed("x")});
  board.Login(caller);
  ASSERT_EQ(board.log.size(), 4u) << board.AllLog();
  // Both names have 8 characters, so the length in the line cannot tell them apart; only the hash
  // can make the third entry differ.
  EXPECT_EQ(board.log[0], board.log[1]);
  EXPECT_NE(board.log[0], board.log[2]);
  EXPECT_EQ(board.AllLog().find("hunter"), std::string::npos) << board.AllLog();
}

TEST(LoginDialog, TheGateSetsThePauseAndTheDeadlineEndsTheLogin) {
  Board board;
  FixedGate gate;
  board.gate = &gate;
  board.config = "LoginFailDelay = 1\n";
  ScriptedLines caller({Typed("Ann"), Typed("x"), Typed("Ann"), Typed("y"), {End::kHungUp, {}}});
  board.Login(caller);
  // The configured 1 s is passed to the gate as the least wait, and the gate's 3500 ms is what the
  // caller gets.
  EXPECT_EQ(gate.leasts, std::vector<std::chrono::milliseconds>(2, 1000ms));
  EXPECT_EQ(caller.pauses(), std::vector<std::chrono::milliseconds>(2, 3500ms));

  // The login's deadline shortens every wait, and a line that comes too late is time up.
  board.deadline = std::chrono::steady_clock::now() + 100ms;
  // The script reports idle at once. The end must still be kTimeUp, because the 100 ms left to the
  // deadline is shorter than the 250 ms idle limit.
  ScriptedLines slow({{End::kIdle, {}}});
  EXPECT_EQ(board.Login(slow).end, LoginEnd::kTimeUp);
  EXPECT_LE(slow.idle(), 100ms);
  EXPECT_EQ(board.log.back(), "Login ended: the time for the login was up");
  board.deadline = std::chrono::steady_clock::now() - 1ms;
  // The deadline has already passed, so the time left would be negative and must be cut to 0. The
  // gate still answers 3500 ms to the wrong try, yet the pause must be 0 too.
  ScriptedLines late({Typed("Ann"), Typed("x"), {End::kIdle, {}}});
  EXPECT_EQ(board.Login(late).end, LoginEnd::kTimeUp);
  EXPECT_EQ(late.idle(), 0ms);
  EXPECT_EQ(late.pauses().back(), 0ms);  // never a pause past the end
}

TEST(LoginDialog, ANameWithATerminalSequenceIsQuotedInTheLogAndNotEchoedBack) {
  Board board;
  ScriptedLines caller({Typed("Eve\x1b[2J"), Typed("open sesame")});
  const auto result = board.Login(caller);
  ASSERT_EQ(result.end, LoginEnd::kLoggedIn);
  // The escape byte appears as the four characters \x1b, so a terminal showing the log does not
  // act on it.
  EXPECT_EQ(board.log.back(), "Login: \"Eve\\x1b[2J\" logged in");
  ScriptedLines stranger({Typed("Zed\x1b]0;owned\x07"), Typed("x")});
  board.Login(stranger);
  EXPECT_EQ(board.log.front().find('\x1b'), std::string::npos);
  EXPECT_EQ(board.AllLog().find("Zed"), std::string::npos) << board.AllLog();
  EXPECT_EQ(stranger.written().find('\x1b'), std::string::npos);
  EXPECT_EQ(board.AllLog().find('\x1b'), std::string::npos);
}

TEST(LoginDialog, ANewCallerRegistersWhenTheBoardAllowsIt) {
  Board board;
  FixedGate gate;
  board.gate = &gate;
  board.config = "ReservedName = Guest\n";
  // Lower-case "new" starts the registration. "ANN" is taken despite its case, "NEW" is refused as
  // a name, and "Bob" is accepted. The first two passwords both have 8 characters but differ,
  // "short" has only 5, and the last pair agrees.
  ScriptedLines caller({Typed("new"), Typed("ANN"), Typed("NEW"), Typed("Bob"), Typed("letmein!"),
                        Typed("letmeout"), Typed("short"), Typed("short"), Typed("letmein!"),
                        Typed("letmein!")});
  const auto result = board.Login(caller, true);
  ASSERT_EQ(result.end, LoginEnd::kRegistered) << caller.written();
  EXPECT_EQ(result.user->name, "Bob");
  // Level 7 comes from NewUserLevel in the fixture's config.
  EXPECT_EQ(result.user->level, 7);
  EXPECT_EQ(result.user->charset, UserCharset::kAutomatic);
  const std::string& shown = caller.written();
  EXPECT_EQ(shown.rfind("Name (or NEW to register): ", 0), 0u) << shown;
  EXPECT_NE(shown.find("That name is taken."), std::string::npos) << shown;
  EXPECT_NE(shown.find("NEW is not a name."), std::string::npos) << shown;
  EXPECT_NE(shown.find("The two passwords differ."), std::string::npos) << shown;
  EXPECT_NE(shown.find("A password has 8 to 128 characters."), std::string::npos) << shown;
  EXPECT_EQ(board.log.back(), "New user \"Bob\" registered at level 7 and logged in");
  // One question for the whole registration, although a name and two passwords were turned down on
  // the way.
  EXPECT_EQ(gate.registrations_asked, 1);
  // A name that is taken costs a wrong try's pause.
  EXPECT_EQ(caller.pauses(), std::vector<std::chrono::milliseconds>{3500ms});

  const auto bob = board.users->Find("Bob", LocalDay());
  ASSERT_TRUE(bob.account && bob.account->password_hash) << bob.error;
  EXPECT_TRUE(PasswordMatches("letmein!", *bob.account->password_hash));
  // The password is nowhere in the clear: not in the log, not in the database's bytes.
  EXPECT_EQ(board.AllLog().find("letmein!"), std::string::npos);
  // Ends the store before its file is read, so the search sees what it leaves on disk. The Board
  // has no users after this.
  board.users.reset();
  EXPECT_EQ(Bytes(board.dir.path() / kUserDatabaseFile).find("letmein!"), std::string::npos);
}

TEST(LoginDialog, ReservedNamesAreTakenInAnyCaseAndTheGateCanRefuseRegistrations) {
  Board board;
  board.config = "ReservedName = Guest\nMinPasswordLength = 4\n";
  // The first three are reserved without being configured; "gUEST" matches the configured "Guest".
  for (const char* name : {"sysop", "ROOT", "Admin", "gUEST"}) {
    SCOPED_TRACE(name);
    ScriptedLines caller({Typed("NEW"), Typed(name), {End::kHungUp, {}}});
    board.Login(caller, true);
    EXPECT_NE(caller.written().find("That name is taken.\r\n<pause>"), std::string::npos)
        << caller.written();
  }
  // Four characters pass only because MinPasswordLength is 4 here; the usual minimum of 8 would
  // turn "abcd" down.
  ScriptedLines short_one({Typed("NEW"), Typed("Cy"), Typed("abcd"), Typed("abcd")});
  EXPECT_EQ(board.Login(short_one, true).end, LoginEnd::kRegistered) << short_one.written();

  FixedGate gate;
  gate.may_register = false;
  board.gate = &gate;
  // The script stops after the name. Another read would bring a hang-up, so kFailed shows that the
  // refusal comes before a password is asked for.
  ScriptedLines refused({Typed("NEW"), Typed("Dee")});
  EXPECT_EQ(board.Login(refused, true).end, LoginEnd::kFailed);
  EXPECT_NE(refused.written().find("no more new users from your address"), std::string::npos);
  EXPECT_EQ(board.log.back(),
            "Registration refused: too many new users from there or in all this hour");
  EXPECT_TRUE(board.users->Find("Dee", LocalDay()).missing);
}

TEST(LoginDialog, ARegistrationThatIsCancelledCountsAsATry) {
  Board board;
  // Enter alone at the new name, then at the new password.
  ScriptedLines caller({Typed("NEW"), Typed(""), Typed("NEW"), Typed("Cy"), Typed(""), Typed("Ann"),
                        Typed("open sesame")});
  // The two cancelled registrations use two of the three tries, which leaves one for Ann's correct
  // login.
  const auto result = board.Login(caller, true);
  EXPECT_EQ(result.end, LoginEnd::kLoggedIn);
  EXPECT_TRUE(board.users->Find("Cy", LocalDay()).missing);
  // Three cancellations use up the tries, just as three wrong passwords would.
  ScriptedLines quitter(
      {Typed("NEW"), Typed(""), Typed("NEW"), Typed(""), Typed("NEW"), Typed("")});
  EXPECT_EQ(board.Login(quitter, true).end, LoginEnd::kRefused);
  // Hanging up after a first password must leave no half-made user behind. Tries are counted per
  // login, so those of the earlier callers do not matter.
  ScriptedLines gone({Typed("NEW"), Typed("Cy"), Typed("pw"), {End::kHungUp, {}}});
  EXPECT_EQ(board.Login(gone, true).end, LoginEnd::kHungUp);
  EXPECT_TRUE(board.users->Find("Cy", LocalDay()).missing);
}

// A refusal costs one hash at the stored hashes' cost whatever was wrong, so that an unknown name
// or a user without a password cannot be told by how quickly the answer comes.
TEST(LoginDialog, EveryTryCostsOnePasswordHashAtTheSameCost) {
  // "$y$j9T$...": the method and its cost, then the salt.
  const auto cost = [](const std::string& setting) { return setting.substr(0, 7); };
  Board board;
  // Ann's stored hash sets the standard. The first 7 characters, as in "$y$j9T$", stop before the
  // salt, which differs from hash to hash.
  const std::string stored_cost =
      cost(*board.users->Find("Ann", LocalDay()).account->password_hash);
  const struct {
    const char* label;
    const char* name;
    const char* password;
  } cases[] = {
      {"the right password", "Ann", "open sesame"},
      {"a wrong password", "Ann", "x"},
      {"an unknown name", "Bob", "open sesame"},
      {"a user without a password", "Nopass", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One name and one password make a single try; after a wrong one the script hangs up at the
    // next prompt.
    ScriptedLines caller({Typed(c.name), Typed(c.password)});
    // Cleared right before the login, so that hashes made by the set-up or an earlier case are not
    // counted.
    g_hash_settings.clear();
    board.Login(caller);
    ASSERT_EQ(g_hash_settings.size(), 1u);
    // For "Bob" and "Nopass" there is no stored hash to take the setting from, so the dialog has
    // to use one of equal cost.
    EXPECT_EQ(cost(g_hash_settings[0]), stored_cost);
  }
}

}  // namespace
}  // namespace kestovar::board
