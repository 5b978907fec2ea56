// A call from its first byte to the caller's session, over a real socket pair: the greeting, the
// login against USERS.DB, the character set chosen, and the on-line record kept while the
// session runs.
#include "board/callers/session/caller_call.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "board/auth/password_hash.h"
#include "board/online/online_record.h"
#include "board/system/activity_log.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using namespace std::chrono_literals;

// Telnet's IAC WILL TERMINAL-TYPE, by which the caller's side offers to tell its terminal's name.
const std::string kWillTtype = "\xff\xfb\x18";
// The telnet answer that carries the name: IAC SB TERMINAL-TYPE IS, the name, IAC SE. The IS byte
// is zero and is added as a counted string, because a zero inside the literal would end it there.
std::string TerminalType(std::string_view name) {
  return "\xff\xfa\x18" + std::string(1, '\0') + std::string(name) + "\xff\xf0";
}

// What a session saw of its start.
struct SeenSession {
  bool ran = false;
  std::string user;
  CallerCharset charset = CallerCharset::kPcBytes;
  std::string typed_ahead;
  std::optional<OnlineRecord> record;
};

// The constructor makes USERS.DB with Ann as its one user, and its store is gone before a test
// makes a call. Calls within one test share the folder, and so the activity log too.
class CallerCallTest : public ::testing::Test {
 protected:
  CallerCallTest() {
    std::string error;
    auto users = UserStore::Open(dir_.path() / kUserDatabaseFile, error);
    EXPECT_TRUE(users) << error;
    EXPECT_TRUE(users->Add("Ann", 20, HashPassword("secret"), LocalDay(), error)) << error;
  }

  // Runs a call whose caller has sent `caller_says` before the board says anything.
  int Call(const std::string& caller_says) {
    // The test keeps ends[0] as the caller, and ServeCall gets ends[1] as the board. One thread
    // plays both sides: what the caller says waits in the socket's buffer until ServeCall reads
    // it.
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_EQ(write(ends[0], caller_says.data(), caller_says.size()),
              static_cast<ssize_t>(caller_says.size()));
    CallSetup setup;
    setup.system_directory = dir_.path();
    setup.settings.board_name = "Test Board";
    setup.waits = {200ms, 200ms};
    setup.login_idle = 500ms;
    setup.session = [this](CallerSession& session) {
      seen_.ran = true;
      seen_.user = session.user.name;
      seen_.charset = session.charset;
      seen_.typed_ahead = session.typed_ahead;
      // The record is read while the session runs, because it has to be gone again once the call
      // is over.
      seen_.record = ReadOnlineRecord(NodeWorkFolder(dir_.path(), session.node));
      // A code of its own, which ServeCall passes on, tells a call that had a session from one
      // that failed the login and gives 0.
      return 7;
    };
    setup.take_node = [] { return std::optional<int>(2); };
    const int code = ServeCall(ends[1], setup);
    char piece[4096];
    // The loop ends when the board's end is closed. The test does not close ends[1] itself, so it
    // relies on ServeCall to have done so.
    for (ssize_t got = 0; (got = read(ends[0], piece, sizeof piece)) > 0;) {
      received_.append(piece, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    return code;
  }
  std::string Log() const {
    std::ifstream in(dir_.path() / kActivityLogFile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir dir_;
  SeenSession seen_;
  std::string received_;
};

TEST_F(CallerCallTest, ALoggedInCallerGetsASessionWithTheCharsetAndTheOnLineRecord) {
  struct Row {
    const char* label;
    std::string terminal;
    CallerCharset charset;
  };
  // The last part of each terminal text is a cursor position report, row then column. The third
  // row reports column 4 like the second and still gets UTF-8, so the terminal's name, here in
  // upper case, outweighs the probe.
  const Row rows[] = {
      {"utf-8 terminal answering the probe", kWillTtype + TerminalType("xterm") + "\x1b[1;1R",
       CallerCharset::kUtf8},
      {"bbs terminal", kWillTtype + TerminalType("syncterm") + "\x1b[1;4R",
       CallerCharset::kPcBytes},
      {"xterm whose probe found no utf-8",
       kWillTtype + TerminalType("XTERM-256COLOR") + "\x1b[1;4R", CallerCharset::kUtf8},
  };
  for (const Row& row : rows) {
    seen_ = {};
    received_.clear();
    // The "xy" after the password belongs to no login question, and must reach the session as
    // typed ahead instead of being lost.
    EXPECT_EQ(Call(row.terminal + "Ann\r\nsecret\r\nxy"), 7) << row.label;
    ASSERT_TRUE(seen_.ran) << row.label;
    EXPECT_EQ(seen_.user, "Ann") << row.label;
    EXPECT_EQ(seen_.charset, row.charset) << row.label;
    EXPECT_EQ(seen_.typed_ahead, "xy") << row.label;
    ASSERT_TRUE(seen_.record) << row.label;
    EXPECT_EQ(seen_.record->user, "Ann") << row.label;
    EXPECT_EQ(seen_.record->channel, SessionChannel::kCaller) << row.label;
    // Node 2 is the one take_node gave, so its folder must hold no record after the call.
    EXPECT_FALSE(ReadOnlineRecord(NodeWorkFolder(dir_.path(), 2))) << row.label;
    EXPECT_NE(received_.find("Test Board"), std::string::npos) << row.label;
    EXPECT_EQ(received_.find("secret"), std::string::npos) << row.label;
  }
  EXPECT_NE(Log().find("Caller \"Ann\" on line"), std::string::npos) << Log();
}

TEST_F(CallerCallTest, ACallerWhoFailsTheLoginGetsNoSession) {
  // Three tries fail: two wrong passwords for Ann, then Bob, who is not in the database.
  EXPECT_EQ(Call(kWillTtype + TerminalType("ansi") + "Ann\r\npw-Zq9\r\nAnn\r\nno\r\nBob\r\nx\r\n"),
            0);
  EXPECT_FALSE(seen_.ran);
  // The first password is an unusual one so that finding it could only mean an echo; "no" or "x"
  // might turn up in ordinary text.
  EXPECT_EQ(received_.find("pw-Zq9"), std::string::npos);
  EXPECT_NE(Log().find("terminal \"ansi\""), std::string::npos) << Log();
}

}  // namespace
}  // namespace kestovar::board
