/*
 * Drives a node through the operations a module calls on it, with a scripted console as its
 * terminal, and checks results, screen, console output and the files left in a temporary system
 * directory. Typed bytes wait in the console until a poll, an input call or a Pump reads them;
 * each key then goes to the installed hooks, and one they leave goes to the keyboard buffer or,
 * without a character, is kept as the unclaimed key. MakeNode destroys the previous node and loads
 * the settings again, so changes to them must come first. The activity log, command line and
 * screen snapshot are also tested without a node.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "board/app/command_line.h"
#include "board/charset/quoted.h"
#include "board/functions/menu_functions.h"
#include "board/node/screen_snapshot.h"
#include "board/screen/ansi_interpreter.h"
#include "board/system/activity_log.h"
#include "board/system/text_screen.h"
#include "host/bytes.h"
#include "node_fixture.h"

namespace kestovar::board {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::NodeTest;
using ::testing::Not;

// Context of RecordingHook. The key in takes also labels the records, so several hooks can share
// one borrowed vector and the order of calls between them is kept.
struct Recorder {
  std::vector<std::string>* seen;
  std::uint16_t takes;
};

// Notes each call as "takes:key" in decimal before deciding, so refused keys are recorded too. A
// nonzero result claims the key and keeps it from the hooks after this one.
std::uint16_t RecordingHook(void* context, std::uint16_t key) {
  auto* recorder = static_cast<Recorder*>(context);
  recorder->seen->push_back(std::to_string(recorder->takes) + ":" + std::to_string(key));
  return key == recorder->takes ? 1 : 0;
}

TEST_F(NodeTest, LocalKeysGoToTheHooksInOrderAndUntakenCharactersToTheBuffer) {
  Node& node = MakeNode();
  std::vector<std::string> seen;
  // A key word has the scan code in its high byte and the character in its low byte: 0x1E61 is
  // scan code 0x1E with 'a' (0x61), while 0x4800 has no character.
  Recorder first{&seen, 0x1E61};   // takes 'a'
  Recorder second{&seen, 0x4800};  // takes Up
  // Hooks are called in the order they are installed, so the first sees every key and the second
  // only what the first refuses.
  node.HostInstallHandler(kLocalKeyboardHook, {"first", RecordingHook}, &first);
  node.HostInstallHandler(kLocalKeyboardHook, {"second", RecordingHook}, &second);
  console_.Type("ab\x1b[A\x1b[B");
  // One key a poll, as a keyboard read per poll would: a burst of keys reaches the hooks one at
  // a time, so a hook that keeps the last key it took never loses one typed ahead.
  EXPECT_EQ(node.HostPollKey(), 0);  // 'a', taken by the first hook
  EXPECT_THAT(seen, ElementsAre("7777:7777"));
  EXPECT_EQ(node.HostPollKey(), 'b');  // taken by no hook: into the buffer, and out at once
  EXPECT_EQ(node.HostPollKey(), 0);    // Up, taken by the second hook
  EXPECT_EQ(node.HostPollKey(), 0);    // Down, taken by neither
  // In decimal 'a' is 7777, 'b' is 12386 (0x3062), Up is 18432 and Down is 20480. 'a' appears once
  // because the first hook took it; the other three keys reach both hooks.
  EXPECT_THAT(seen, ElementsAre("7777:7777", "7777:12386", "18432:12386", "7777:18432",
                                "18432:18432", "7777:20480", "18432:20480"));
  // Down, which no hook took and which carries no character, is left for the local session.
  EXPECT_EQ(node.TakeUnclaimedKey(), std::optional<std::uint16_t>(0x5000));
}

// A wait for a key sleeps until input comes, but not past a key that is there already nor past
// the end of the escape wait for bytes held as the start of a sequence.
TEST_F(NodeTest, AnIdleCallSleepsUntilInputButNotPastAKeyOrTheEscapeWait) {
  using std::chrono::microseconds;
  Node& node = MakeNode();
  node.IdleInterrupt(pc::IdleCall::kInt28);
  EXPECT_EQ(console_.last_wait(), Node::kLongestWait) << "nothing to do";
  // Goes straight into the buffer, not through the console, so the next idle call must not wait
  // for the console at all.
  node.StoreKeystroke('x');
  node.IdleInterrupt(pc::IdleCall::kInt28);
  EXPECT_EQ(console_.last_wait(), microseconds(0)) << "a key typed ahead";
  EXPECT_EQ(node.HostPollKey(), 'x');
  console_.Type("\x1b");
  node.Pump(microseconds(0));  // reads it: an Escape alone, or the start of a cursor key
  node.IdleInterrupt(pc::IdleCall::kInt28);
  // The wait must not be zero, which would spin while the byte is held, nor longer than the rest
  // of the escape wait, which would deliver the Escape late.
  EXPECT_GT(console_.last_wait(), microseconds(0)) << "a lone Escape";
  EXPECT_LE(console_.last_wait(), std::chrono::milliseconds(40)) << "a lone Escape";
  std::uint8_t key = 0;
  // The limit turns an Escape that never arrives into a failed expectation instead of an endless
  // loop.
  for (int poll = 0; poll < 1000 && key == 0; ++poll) {
    node.IdleInterrupt(pc::IdleCall::kInt28);
    key = node.HostPollKey();
  }
  EXPECT_EQ(key, 0x1B) << "once nothing followed it for the escape wait";
}

// A real terminal may send a cursor key's sequence in two reads a few milliseconds apart.
TEST_F(NodeTest, ACursorKeyWhoseSequenceComesInTwoPiecesIsOneKey) {
  Node& node = MakeNode();
  std::vector<std::string> seen;
  Recorder up{&seen, 0x4800};
  node.HostInstallHandler(kLocalKeyboardHook, {"up", RecordingHook}, &up);
  console_.Type("\x1b");
  console_.TypeLater(std::chrono::milliseconds(5), "[A");
  // Runs until the console has handed over both pieces. Every poll must give 0: an ESC, '[' or 'A'
  // coming out would mean that the sequence was broken up.
  for (int poll = 0; poll < 1000 && !console_.idle(); ++poll) {
    node.IdleInterrupt(pc::IdleCall::kInt28);
    EXPECT_EQ(node.HostPollKey(), 0);
  }
  // Goes on polling after the last byte, so that characters released late would be noticed too.
  for (int poll = 0; poll < 100; ++poll) EXPECT_EQ(node.HostPollKey(), 0);
  EXPECT_THAT(seen, ElementsAre("18432:18432"));
}

TEST_F(NodeTest, TypingAheadPastTheKeyboardBufferLosesNothing) {
  Node& node = MakeNode();
  // 36 characters and Enter come at once, well under the input limit of 70, so any difference in
  // the result is a lost key.
  const std::string typed = "/a/rather/long/path/to/some/file.txt";
  console_.Type(typed + "\r");
  EXPECT_EQ(node.HostInput(70, 2), typed);
}

// Keys handed out until the terminal has nothing more, as a module that reads them would.
std::string DrainCharacters(Node& node) {
  std::string taken;
  while (true) {
    node.Pump(std::chrono::microseconds(0));
    const std::size_t before = taken.size();
    while (const auto c = node.TakeCharacter()) taken.push_back(static_cast<char>(*c));
    if (taken.size() == before) return taken;
  }
}

// A huge paste into a node that reads nothing: what fits in the keyboard buffer and the keys
// typed ahead behind it is kept, the rest is dropped with one beep for the whole burst, even when
// a short read in the middle of it fits; a later burst beeps again, and what fits loses nothing.
TEST_F(NodeTest, APasteBeyondTheTypeAheadIsCutWithOneBeepABurst) {
  Node& node = MakeNode();
  // Counts the BEL bytes in everything written since the console was made, so the expected numbers
  // below are running totals.
  const auto beeps = [this] {
    return std::count(console_.written().begin(), console_.written().end(), '\a');
  };
  const auto type = [&](std::string bytes) {
    console_.Type(std::move(bytes));
    node.Pump(std::chrono::microseconds(0));
  };
  for (int piece = 0; piece < 64; ++piece) type(std::string(4096, 'x'));  // 256 KiB in pieces
  EXPECT_EQ(beeps(), 1);
  for (int taken = 0; taken < 3; ++taken) EXPECT_EQ(node.TakeCharacter(), 'x');
  node.Pump(std::chrono::microseconds(0));  // three keys move up into the keyboard buffer
  type("ab");                               // room for these, and one more
  type(std::string(4096, 'y'));
  EXPECT_EQ(beeps(), 1) << "one burst";
  const std::size_t room = KeyboardBuffer::kCapacity + Node::kTypeAheadKeys;
  // The three places freed go to 'a', 'b' and the first 'y', and the other 4095 are dropped. The
  // total is again exactly the room, with the oldest keys first.
  EXPECT_EQ(DrainCharacters(node), std::string(room - 3, 'x') + "aby");
  type("typed after");
  EXPECT_EQ(DrainCharacters(node), "typed after");
  // The next keys count as a new burst only after a pause longer than kBurstGap; the extra 50 ms
  // keeps the test off the boundary.
  std::this_thread::sleep_for(Node::kBurstGap + std::chrono::milliseconds(50));
  // The buffers were drained above, so this burst has to overflow the whole room by itself to earn
  // the second beep.
  type(std::string(1000, 'z'));
  EXPECT_EQ(beeps(), 2);
}

TEST_F(NodeTest, LineInputEditsOnTheScreenAndModeThreeTakesDigitsOnly) {
  Node& node = MakeNode();
  node.HostGotoXY(1, 5);
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
  // the 'd' would become part of it.
  console_.Type(
      "abc\x7f"
      "d\r");
  EXPECT_EQ(node.HostInput(70, 0), "abd");
  // The fourth cell must be blank: 'd' took the place of the erased 'c' and nothing was left
  // behind it.
  EXPECT_EQ(node.screen().Text(1, 5, 4), "abd ");
  console_.Type("4x23\r");
  // With a limit of 2 and digits only, '4' is taken, 'x' refused, '2' fills the second place and
  // '3' no longer fits.
  EXPECT_EQ(node.HostInput(2, 3), "42");
}

TEST_F(NodeTest, TypedCharactersArriveAsPcBytesFromEitherKindOfTerminal) {
  Node& node = MakeNode();
  // The two UTF-8 bytes are one character, é, which is the single byte 0x82 in code page 437.
  console_.Type("caf\xC3\xA9\r");  // UTF-8
  EXPECT_EQ(node.HostInput(70, 0), "caf\x82");
  // The character set is read with the settings when a node is made, so the line must be added
  // before MakeNode. That call also destroys the first node, and its reference must not be used
  // afterwards.
  std::ofstream(sys_ / "BOARD.CFG", std::ios::app) << "Charset = CP437\n";
  Node& pc_node = MakeNode();
  console_.Type("caf\x82\r");  // the PC byte itself
  EXPECT_EQ(pc_node.HostInput(70, 0), "caf\x82");
}

TEST_F(NodeTest, KeystrokeStoreAndWaitForEnter) {
  Node& node = MakeNode();
  // This key is in the buffer at once, while typed keys stay in the console until they are read,
  // so it comes out ahead of them.
  EXPECT_TRUE(node.StoreKeystroke('\r'));
  console_.Type("x\r");
  EXPECT_EQ(node.HostWaitKeys("\r"), '\r');  // the stored one
  EXPECT_EQ(node.HostWaitKeys("\r"), '\r');  // the typed one, after x was dropped
}

TEST_F(NodeTest, AResidentInstanceKeepsItsHooksUntilARunWithOffUnloadsIt) {
  Node& node = MakeNode();
  // A run that stays resident ends with kResident in place of an exit code; its instance and hooks
  // live on in the node.
  EXPECT_EQ(node.RunModule({"x"}), RunEnding::kResident);
  EXPECT_TRUE(node.HasResidentInstance());
  EXPECT_EQ(node.RunModule({"v", (sys_ / "WELCOME.TXT").string() + "-missing"}), 0);
  EXPECT_TRUE(node.HasResidentInstance());  // an ordinary run leaves the resident one alone
  EXPECT_EQ(node.RunModule({"off"}), 0);
  EXPECT_FALSE(node.HasResidentInstance());
  console_.Type("\x1bx");  // Alt-X reaches no hook now
  node.Pump(std::chrono::microseconds(0));
  // Scan code 0x2D without a character is Alt-X. It can turn up here only because no hook claimed
  // it; with the resident instance it would have opened the sysop screen.
  EXPECT_EQ(node.TakeUnclaimedKey(), std::optional<std::uint16_t>(0x2D00));
}

TEST_F(NodeTest, AltXOpensTheSysopScreenAndEscLeavesIt) {
  Node& node = MakeNode();
  ASSERT_EQ(node.RunModule({}), RunEnding::kResident);
  // All keys are queued before the one Pump below: the hook runs inside that call, and the sysop
  // screen reads its own keys there until Esc ends it.
  console_.Type("\x1bx");
  console_.Type("\x1bq");  // Alt-Q on the sysop screen: nobody takes it, and it is not
                           // left for the session either
  console_.Type("\x1b");
  node.Pump(std::chrono::microseconds(0));
  // One call only: Alt-Q and Esc were read by the open sysop screen and did not start the hook
  // again.
  EXPECT_EQ(node.hook_calls(), 1u);
  EXPECT_EQ(node.TakeUnclaimedKey(), std::nullopt);
  EXPECT_THAT(ScreenText(), HasSubstr("K e s t o v a r"));             // the closing title block
  EXPECT_EQ(node.TakeCharacter(), std::optional<std::uint8_t>('\r'));  // left for the host
  // Searched in all the bytes written, since the sysop screen is no longer on the node's screen
  // once it has closed.
  EXPECT_NE(console_.written().find("Freeware from Kestovar team"), std::string::npos);
}

TEST_F(NodeTest, ARunEndingInsideAHookEndsOnlyThatCall) {
  Node& node = MakeNode();
  // The resident run below still succeeds without the file; it is first missed when Alt-X makes
  // the hook run the module.
  std::filesystem::remove(sys_ / "KESTOVAR.INI");
  ASSERT_EQ(node.RunModule({}), RunEnding::kResident);
  console_.Type("\x1bx");
  console_.Type("\r");  // the missing-INI report waits for Enter
  node.Pump(std::chrono::microseconds(0));
  EXPECT_EQ(node.hook_calls(), 1u);
  // The failed call ended inside the hook, yet Pump returned normally and the instance stays
  // loaded for the next key.
  EXPECT_TRUE(node.HasResidentInstance());
}

TEST_F(NodeTest, TheUserRecordIsBuiltFromTheRowAndAnAdjustmentSurvivesTheNextRun) {
  std::string error;
  auto store = UserStore::Open(sys_ / kUserDatabaseFile, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->LoadOrCreate("Ann", 10, LocalDay(), error));
  // Adds 25 minutes and 700 kilobytes to today's use, so the record built from the row has values
  // other than zero to show.
  auto row = store->Apply("Ann", {25, 700, {}}, LocalDay(), error);
  ASSERT_TRUE(row) << error;
  {
    Node& node = MakeNode(*row, &*store);
    // The record is a view of the node's own bytes: what is put into it below changes the node's
    // user, as a module's writes would.
    auto record = node.HostUser();
    EXPECT_EQ(GetInt16(record, user_record::kSecurityLevel), 10);
    EXPECT_EQ(GetInt32(record, user_record::kTimeUsed), 25);
    EXPECT_EQ(GetInt32(record, user_record::kKilobytesDownloaded), 700);
    EXPECT_EQ(node.HostTimeLeft(), 60 - 25);  // level 10 has 60 minutes a day
    PutInt32(record, user_record::kTimeUsed, 5);
    PutInt32(record, user_record::kKilobytesDownloaded, 200);
    // Makes the node take up the edited record: 60 minutes a day less the 5 now used leaves 55.
    node.HostRefreshUser();
    EXPECT_EQ(node.HostTimeLeft(), 55);
  }
  // The node is gone before the row is loaded again, so the values checked below can come only
  // from the store.
  node_.reset();
  const auto again = store->LoadOrCreate("Ann", 10, LocalDay(), error);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->minutes_used, 5);
  EXPECT_EQ(again->kilobytes_downloaded, 200);
}

TEST_F(NodeTest, HostRecordsComeFromTheBoardSettings) {
  Node& node = MakeNode();
  // The path is a C string inside the record, read from its offset up to the terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(node.HostConfig().data() + 0x12C)),
            "D:\\UPLOAD\\");
  EXPECT_EQ(GetInt16(node.HostConfig(), 0x1BC), 4);
  EXPECT_EQ(node.HostLimitCount(), 3);
  // Three records of 28 bytes each, 84 in all, in agreement with the count above.
  EXPECT_EQ(node.HostLimits().size(), 3u * 28);
  EXPECT_EQ(node.HostSysPath(), sys_.string() + "/");
  // Filled with 'z' so that a missing terminator would show; "Yes" and its zero take 4 of the 5
  // bytes.
  char value[5] = {'z', 'z', 'z', 'z', 'z'};
  node.HostIniRead(node.HostSysPath() + "kestovar.ini", "ReturnTo", value);  // any case
  EXPECT_STREQ(value, "Yes");
}

TEST_F(NodeTest, AnIniFileThatIsADirectoryStopsTheRunWithAMessageNamingIt) {
  std::filesystem::remove(sys_ / "KESTOVAR.INI");
  std::filesystem::create_directory(sys_ / "KESTOVAR.INI");
  Node& node = MakeNode();
  try {
    node.RunModule({"v", "README.TXT"});
    // Reached only when nothing was thrown. An exception of another type is not caught here and
    // fails the test as well.
    ADD_FAILURE() << "the run went on";
  } catch (const IniFileUnreadable& failure) {
    EXPECT_THAT(failure.what(), HasSubstr("cannot read the INI file \"" + sys_.string() +
                                          "/KESTOVAR.INI\": it is a directory, not a file"));
  }
}

TEST_F(NodeTest, AStopAskedForDuringACompileIsSeenAtTheNextKeyRead) {
  // A flag of the test's own, declared before the node because the setup keeps a pointer to it.
  volatile std::sig_atomic_t stop = 0;
  NodeSetup setup;
  setup.menu_functions = RunMenuFunction;
  setup.system_directory = sys_;
  setup.stop = &stop;
  Node node(console_, std::move(setup));
  char value[5] = {};
  // The same read succeeds while the flag is 0, so the throw below can be due only to the flag.
  node.HostIniRead(node.HostSysPath() + "KESTOVAR.INI", "ReturnTo", value);
  EXPECT_STREQ(value, "Yes");
  stop = 1;
  EXPECT_THROW(node.HostIniRead(node.HostSysPath() + "KESTOVAR.INI", "ReturnTo", value),
               SessionStopped);
}

TEST_F(NodeTest, FunctionFiveShowsAnsBeforeAscMatchedWithoutCaseAndNothingAfterCtrlZ) {
  Node& node = MakeNode();
  // The escape sequence gives row before column, while Text takes column before row: ESC [2;3H is
  // checked as Text(3, 2, 5).
  Write("Intro.ans", "\x1b[2;3HShown\x1a\x1b[1;1HHidden");
  Write("INTRO.ASC", "Not this one");
  Write("PLAIN.ASC", "Plain text");
  EXPECT_EQ(node.HostMenuFunction(5, "intro"), 1);
  EXPECT_EQ(node.screen().Text(3, 2, 5), "Shown");
  EXPECT_THAT(ScreenText(), Not(HasSubstr("Hidden")));
  EXPECT_THAT(ScreenText(), Not(HasSubstr("Not this one")));
  EXPECT_EQ(node.HostMenuFunction(5, "plain"), 1);
  EXPECT_THAT(ScreenText(), HasSubstr("Plain text"));
  // A name that is not found must leave the screen as it was; the failure shows only in the result
  // and the log.
  const std::string before = ScreenText();
  EXPECT_EQ(node.HostMenuFunction(5, "NOSUCH"), 0);
  EXPECT_EQ(ScreenText(), before);
  EXPECT_THAT(Log(), HasSubstr("Text screen NOSUCH not found"));
}

TEST(ShownPartOfScreen, DropsTheSauceRecordItsCommentsAndAnythingAfterCtrlZ) {
  // A SAUCE record is exactly 128 bytes: 7 here and 121 spaces of padding.
  std::string sauce = "SAUCE00" + std::string(121, ' ');
  std::string with_comment = sauce;
  // Byte 104 holds the number of comment lines. In the record above it is a space, which claims 32
  // lines that the file does not have; the record must be dropped all the same.
  with_comment[104] = 1;
  // A comment block is its 5-byte mark and 64 bytes for each line, so this one of 69 bytes matches
  // the count of 1.
  const std::string comment = "COMNT" + std::string(64, 'c');
  struct Case {
    const char* label;
    std::string file;
    std::string shown;
  };
  // The last case has the mark but only 7 bytes, too few for a record, so it is text and is shown
  // whole.
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"ctrl-z",
       "abc\x1a"
       "def",
       "abc"},
      {"ctrl-z and sauce", "abc\x1a" + sauce, "abc"},
      {"sauce without ctrl-z", "abc" + sauce, "abc"},
      {"sauce with a comment", "abc" + comment + with_comment, "abc"},
      {"short", "SAUCE00", "SAUCE00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownPartOfScreen(c.file), c.shown) << c.label;
}

TEST_F(NodeTest, AFunctionTheBoardLacksSaysSoAndIsLogged) {
  Node& node = MakeNode();
  EXPECT_EQ(node.HostMenuFunction(12, "/X"), 0);
  // The caller of the function gets only 0, so the reason has to be on the screen for the user and
  // in the log for the sysop.
  EXPECT_THAT(ScreenText(), HasSubstr("This board has no menu function 12."));
  EXPECT_THAT(Log(), HasSubstr("Menu function 12 is not on this board"));
}

TEST_F(NodeTest, FunctionSixtyRunsAPexProgramWithItsWordsAndNoShell) {
  Node& node = MakeNode();
  // Writes each argument on a line of its own into args.txt beside the script, which shows how the
  // words were split.
  Write("pex/EchoArgs", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
  // A file written through a stream is not executable, and the program could not be started
  // without this.
  std::filesystem::permissions(sys_ / "pex/EchoArgs", std::filesystem::perms::owner_all);
  EXPECT_EQ(node.HostMenuFunction(60, "ECHOARGS one $(touch;x) *"), 1);
  // The words are split at spaces and passed as they are: a shell would have run the substitution
  // and replaced the star with file names.
  EXPECT_EQ(Read(sys_ / "pex/args.txt"), "one\n$(touch;x)\n*\n");
  // The console is given up once, for the time the program runs.
  EXPECT_EQ(console_.suspends(), 1);
}

TEST_F(NodeTest, FunctionSixtySaysWhenAProgramIsMissingOrFails) {
  Node& node = MakeNode();
  Write("pex/FAILS", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(sys_ / "pex/FAILS", std::filesystem::perms::owner_all);
  EXPECT_EQ(node.HostMenuFunction(60, "NOPE arg"), 0);
  EXPECT_THAT(ScreenText(), HasSubstr("There is no program NOPE in the pex folder."));
  // The file is FAILS, but the message repeats the name as it was typed.
  EXPECT_EQ(node.HostMenuFunction(60, "fails"), 0);
  EXPECT_THAT(ScreenText(), HasSubstr("fails ended with status 3."));
  EXPECT_THAT(Log(), HasSubstr("NOPE is not in the pex folder"));
  EXPECT_THAT(Log(), HasSubstr("ended with status 3"));
  EXPECT_EQ(node.HostMenuFunction(60, "../pex/FAILS"), 0);  // nothing outside the pex folder
}

TEST_F(NodeTest, FunctionSixtyRunsThisModuleInAnInstanceOfItsOwn) {
  Node& node = MakeNode();
  // No file is written into the pex folder for this name. The instance stays after the function
  // has returned, and the separate run with "off" below, spelt in lower case, unloads it.
  EXPECT_EQ(node.HostMenuFunction(60, "KESTOVAR resident"), 1);
  EXPECT_TRUE(node.HasResidentInstance());
  EXPECT_EQ(node.HostMenuFunction(60, "kestovar off"), 1);
  EXPECT_FALSE(node.HasResidentInstance());
}

TEST_F(NodeTest, FunctionSevenRunsTheShellOrANamedProgramAndTakesTheTerminalBack) {
  Node& node = MakeNode();
  // Only codes and no program name, so the setup's shell runs; that is /bin/true in the fixture,
  // which ends at once.
  EXPECT_EQ(node.HostMenuFunction(7, "*N*Q*X*!*C"), 1);  // the shell of the setup
  EXPECT_EQ(node.HostMenuFunction(7, "*N /bin/true"), 1);
  // Checked before the two failing calls, so it counts just the shell and the named program.
  EXPECT_EQ(console_.suspends(), 2);
  EXPECT_EQ(node.HostMenuFunction(7, "/nonexistent/program"), 0);
  EXPECT_THAT(Log(), HasSubstr("Cannot start /nonexistent/program"));
  EXPECT_EQ(node.HostMenuFunction(7, ""), 0);
}

TEST_F(NodeTest, FunctionThirtyTwoCopiesIntoTheNodesFolderAndCountsKilobytes) {
  Node& node = MakeNode();
  Write("BIG.BIN", std::string(2049, 'b'));
  EXPECT_EQ(node.HostMenuFunction(32, "/A /F=" + (sys_ / "BIG.BIN").string() + " /I /N /Q /T "), 1);
  EXPECT_EQ(Read(sys_ / "download/node1/BIG.BIN").size(), 2049u);
  // Kilobytes are rounded up: 2049 bytes are two full ones and a single byte more, which counts as
  // the third.
  EXPECT_EQ(GetInt32(node.HostUser(), user_record::kKilobytesDownloaded), 3);
  EXPECT_THAT(ScreenText(), HasSubstr("100%"));
}

TEST_F(NodeTest, FunctionThirtyThreeCopiesTypedPathsAndKeepsDescriptions) {
  Node& node = MakeNode();
  const auto source = dir_.path() / "report.txt";
  std::ofstream(source) << "data";
  // The answers are queued in the order of the prompts: a path, its description, then an empty
  // path that ends the upload. The call below returns only after the last one.
  console_.Type(source.string() + "\r");
  console_.Type("Monthly report\r");
  console_.Type("\r");
  EXPECT_EQ(node.HostMenuFunction(33, "D:\\NEW\\"), 1);
  EXPECT_EQ(Read(sys_ / "files/NEW/report.txt"), "data");
  // The 10 characters of the name and three spaces put the description at column 14.
  EXPECT_EQ(Read(sys_ / "files/NEW/FILES.BBS"), "report.txt   Monthly report\r\n");
  console_.Type(source.string() + "\r");
  // With /D no description is asked for, so the empty line comes directly after the path and ends
  // the upload.
  console_.Type("\r");
  EXPECT_EQ(node.HostMenuFunction(33, "D:\\QUIET\\ /D"), 1);
  EXPECT_TRUE(std::filesystem::exists(sys_ / "files/QUIET/report.txt"));
  EXPECT_FALSE(std::filesystem::exists(sys_ / "files/QUIET/FILES.BBS"));
}

TEST_F(NodeTest, TheTraceHasOneJsonLinePerOperation) {
  const auto file = dir_.path() / "trace.jsonl";
  {
    TraceWriter trace(file);
    Node& node = MakeNode({"Sysop", 100, 0, 0, "2026-12-22"}, nullptr, &trace);
    node.HostGotoXY(3, 4);
    node.HostPrint("A\x1b\"\\\xDB");
    node.HostPollKey();
    // The node holds a pointer to the trace, which is destroyed at the end of this block, so the
    // node must go first.
    node_.reset();
  }
  EXPECT_EQ(Read(file),
            "{\"op\":\"HostGotoXY\",\"args\":[3,4],\"result\":null}\n"
            "{\"op\":\"HostPrint\",\"args\":[\"A\\u001b\\\"\\\\\\u00db\"],\"result\":null}\n"
            "{\"op\":\"HostPollKey\",\"args\":[],\"result\":0}\n");
}

// A key's hook runs inside the operation that reads the key: its calls come before a poll's line
// (which has the poll's result) and after a delay's (which has none).
TEST_F(NodeTest, TheTraceKeepsTheOrderOfCallsMadeInsideAnother) {
  const auto file = dir_.path() / "trace.jsonl";
  {
    TraceWriter trace(file);
    Node& node = MakeNode({"Sysop", 100, 0, 0, "2026-12-22"}, nullptr, &trace);
    // Calls back into the node from within the operation that read the key, which is why the node
    // itself is the context. It captures nothing, so it converts to a plain function pointer.
    const auto print_in_hook = [](void* context, std::uint16_t) -> std::uint16_t {
      static_cast<Node*>(context)->HostPrint("hook");
      return 1;
    };
    node.HostInstallHandler(kLocalKeyboardHook, {"print", print_in_hook}, &node);
    console_.Type("a");
    node.HostPollKey();
    console_.Type("b");
    node.HostDelay(50);
    node_.reset();
  }
  EXPECT_EQ(Read(file),
            "{\"op\":\"HostInstallHandler\",\"args\":[6,\"print\"],\"result\":null}\n"
            "{\"op\":\"HostPrint\",\"args\":[\"hook\"],\"result\":null}\n"
            "{\"op\":\"HostPollKey\",\"args\":[],\"result\":0}\n"
            "{\"op\":\"HostDelay\",\"args\":[50],\"result\":null}\n"
            "{\"op\":\"HostPrint\",\"args\":[\"hook\"],\"result\":null}\n");
}

// Every host operation once, through the trace: its name, its arguments, its result, and the
// menu function's two lines.
TEST_F(NodeTest, TheTraceShowsEachOperationWithItsArgumentsAndResult) {
  const auto file = dir_.path() / "trace.jsonl";
  Write("A.TXT", "text\r\n");
  {
    TraceWriter trace(file);
    Node& node = MakeNode({"Sysop", 100, 0, 0, "2026-12-22"}, nullptr, &trace);
    const std::string sys = node.HostSysPath();
    node.HostPutChar('x');
    node.HostSetColor(0x1F);
    node.HostClearEol();
    // HostWaitKeys drops 'n' and returns 'y', which is 121 in the trace; "ab" and Enter are left
    // for HostInput.
    console_.Type("nyab\r");
    node.HostWaitKeys("yY");
    node.HostInputMode(3);
    node.HostInput(5, 1);
    node.HostInstallHandler(kLocalKeyboardHook,
                            {"none", [](void*, std::uint16_t) -> std::uint16_t { return 0; }},
                            nullptr);
    node.HostUser();
    node.HostLimits();
    node.HostLimitCount();
    node.HostNodeNumber();
    node.HostConfig();
    node.HostTimeLeft();
    node.HostRefreshUser();
    // Traced as one line at the start with a null result and a Done line with the 0, so whatever
    // the function calls would stand between them.
    node.HostMenuFunction(99, "data");
    node.HostLog(1, "logged");
    node.HostDelay(0);
    std::array<char, 8> value{};
    node.HostIniRead(sys + "KESTOVAR.INI", "ClearScreen", value);
    node.FileExists(sys + "A.TXT");
    pc::DirEntry entry;
    node.FindFirst(sys + "A.*", 0, entry);
    node.FindFirst(sys + "NONE.*", 0x10, entry);
    node.OpenTextRead(sys + "A.TXT");
    node.OpenTextWrite(sys + "B.TXT");
    // The folder NO does not exist, so this is the one open that is traced as false.
    node.OpenBinary(sys + "NO/C.BIN", pc::BinaryMode::kRead);
    const std::uint8_t bytes[] = {1, 2, 3};
    node.ReplaceFile(sys + "D.BIN", bytes);
    node.IdleInterrupt(pc::IdleCall::kInt2F_1680);
    node.StoreKeystroke('k');
    node.Os2InstallCheck();
    node.SetSessionTitle("title");
    node.EnvironmentHas("KESTOVAR_NO_SUCH_VARIABLE");
    node_.reset();
  }
  std::string trace = Read(file);
  // The temporary directory differs from run to run, so its path is replaced before the
  // comparison. The replacement does not contain the path, so the loop ends.
  for (auto at = trace.find(sys_.string()); at != std::string::npos; at = trace.find(sys_.string()))
    trace.replace(at, sys_.string().size(), "<sys>");
  // The trace has numbers in decimal: color 0x1F is 31, attribute 0x10 is 16 and 'k' is 107. The 8
  // of HostIniRead is the size of the buffer, the 3 of ReplaceFile the number of bytes.
  EXPECT_EQ(trace, R"({"op":"HostSysPath","args":[],"result":"<sys>/"}
{"op":"HostPutChar","args":[120],"result":null}
{"op":"HostSetColor","args":[31],"result":null}
{"op":"HostClearEol","args":[],"result":null}
{"op":"HostWaitKeys","args":["yY"],"result":121}
{"op":"HostInputMode","args":[3],"result":null}
{"op":"HostInput","args":[5,1],"result":"ab"}
{"op":"HostInstallHandler","args":[6,"none"],"result":null}
{"op":"HostUser","args":[],"result":null}
{"op":"HostLimits","args":[],"result":null}
{"op":"HostLimitCount","args":[],"result":3}
{"op":"HostNodeNumber","args":[],"result":1}
{"op":"HostConfig","args":[],"result":null}
{"op":"HostTimeLeft","args":[],"result":1440}
{"op":"HostRefreshUser","args":[],"result":null}
{"op":"HostMenuFunction","args":[99,"data"],"result":null}
{"op":"HostMenuFunctionDone","args":[99],"result":0}
{"op":"HostLog","args":[1,"logged"],"result":null}
{"op":"HostDelay","args":[0],"result":null}
{"op":"HostIniRead","args":["<sys>/KESTOVAR.INI","ClearScreen",8],"result":"Yes"}
{"op":"FileExists","args":["<sys>/A.TXT"],"result":true}
{"op":"FindFirst","args":["<sys>/A.*",0],"result":"A.TXT"}
{"op":"FindFirst","args":["<sys>/NONE.*",16],"result":null}
{"op":"OpenTextRead","args":["<sys>/A.TXT"],"result":true}
{"op":"OpenTextWrite","args":["<sys>/B.TXT"],"result":true}
{"op":"OpenBinary","args":["<sys>/NO/C.BIN",0],"result":false}
{"op":"ReplaceFile","args":["<sys>/D.BIN",3],"result":true}
{"op":"IdleInterrupt","args":[1],"result":null}
{"op":"StoreKeystroke","args":[107],"result":true}
{"op":"Os2InstallCheck","args":[],"result":16400}
{"op":"SetSessionTitle","args":["title"],"result":null}
{"op":"EnvironmentHas","args":["KESTOVAR_NO_SUCH_VARIABLE"],"result":false}
)");
}

TEST_F(NodeTest, ADelayShowsTheScreenFirst) {
  Node& node = MakeNode();
  node.HostPrint("Hello");
  // Nothing calls Render here, so the text can reach the console only through the delay.
  node.HostDelay(1);
  EXPECT_THAT(console_.written(), HasSubstr("Hello"));
}

TEST(ActivityLog, EachLineCarriesDateTimeAndNodeAndIsAppended) {
  testing::TempDir dir;
  ActivityLog log(dir.path() / "ACTIVITY.LOG", 3);
  ASSERT_TRUE(log.Write("first"));
  // The line break is written as \x0a, so one message stays one line and cannot pass for two
  // entries.
  ASSERT_TRUE(log.Write("two\nlines"));
  // Nothing outside printable ASCII reaches a reader's terminal: C0, DEL, C1 (CSI here) and
  // other 8-bit bytes, UTF-8 included.
  ASSERT_TRUE(
      log.Write("a\x1b[2J\x7f\x9b"
                "31m\xc3\xa9"));
  std::ifstream in(dir.path() / "ACTIVITY.LOG");
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    // "YYYY-MM-DD HH:MM:SS  Node 3  text": digits where the date and time go.
    const std::string_view shape = "9999-99-99 99:99:99  Node 3  ";
    // Must stop the test, because the loop below reads the line at every position of the shape.
    ASSERT_GE(line.size(), shape.size()) << line;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      // isdigit is undefined for negative values, which a plain char of 0x80 or more may have.
      const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
      EXPECT_TRUE(shape[i] == '9' ? digit : line[i] == shape[i]) << line;
    }
    texts.push_back(line.substr(shape.size()));
  }
  EXPECT_THAT(texts, ElementsAre("first", "two\\x0alines",
                                 "a\\x1b[2J\\x7f\\x9b"
                                 "31m\\xc3\\xa9"));
}

TEST(CommandLine, OptionsAndTheModulesWords) {
  std::string error;
  // Options and words may be mixed: "v" stands between two options, and "-x" with its single dash
  // is a word.
  const auto line = ParseCommandLine(
      {"--sysdir", "/srv/k", "--node", "2", "v", "--user", "Ann", "--trace", "t.jsonl", "-x"},
      error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->system_directory, "/srv/k");
  EXPECT_EQ(line->node, 2);
  EXPECT_EQ(line->user, "Ann");
  EXPECT_EQ(line->trace, "t.jsonl");
  EXPECT_THAT(line->words, ElementsAre("v", "-x"));
}

TEST(CommandLine, WordsAreKeptAsTypedAndErrorsAreNamed) {
  std::string error;
  // A lone "--" ends the options, so what looks like --sysdir after it is kept as a word.
  auto line = ParseCommandLine({"--", "--sysdir", "RUN"}, error);
  ASSERT_TRUE(line) << error;
  EXPECT_THAT(line->words, ElementsAre("--sysdir", "RUN"));
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--node", "0"}, "--node needs a node number"},
      {{"--node", "2x"}, "--node needs a node number"},
      {{"--sysdir"}, "--sysdir needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"a", "b", "c"}, "at most two words"},
      {{"--init"}, "--init goes with --sysdir"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseCommandLine(c.arguments, error)) << c.error;
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace kestovar::board

namespace kestovar::board {
namespace {

TEST(ScreenSnapshot, TheAnsiFileDrawsTheSameScreenAgain) {
  ScreenModel screen;
  AnsiInterpreter(screen).Write(
      "\x1b[1;44;33mTitle\x1b[0m\r\n\x1b[5;41mbright back\x1b[24;80H\xDB");
  screen.GotoXY(7, 3);
  for (int c = 1; c < 256; ++c) {  // every glyph, the control bytes among them
    // Fills rows of 80 from row 10: 80 lands at column 80, 81 starts row 11, and 255 ends at
    // column 15 of row 13.
    screen.GotoXY(1 + (c - 1) % 80, 10 + (c - 1) / 80);
    screen.PutGlyph(static_cast<std::uint8_t>(c));
  }
  ScreenModel again;
  AnsiInterpreter(again).Write(ScreenToAnsi(screen));
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      Cell expected = screen.At(column, row);
      // Characters that a terminal acts on cannot be drawn from a file, so the snapshot is
      // expected to have a space there, with the cell's other content unchanged.
      if (IsActedOn(expected.character)) expected.character = ' ';
      ASSERT_EQ(again.At(column, row), expected) << column << "," << row;
    }
  }
  // Drawing moves the cursor, so the file has to put it back where the screen had it.
  EXPECT_EQ(again.column(), screen.column());
  EXPECT_EQ(again.row(), screen.row());
}

TEST_F(NodeTest, FTwelveWritesTheScreenIntoTheSystemDirectory) {
  Node& node = MakeNode();
  node.HostPrint("Picture me");
  console_.Type("\x1b[24~");  // F12
  node.Pump(std::chrono::microseconds(0));
  // The pictures are numbered, and this is the first in the test's own copy of the system
  // directory.
  EXPECT_THAT(Read(sys_ / "SNAP0001.ANS"), HasSubstr("Picture me"));
  EXPECT_THAT(Log(), HasSubstr("Screen written to"));
}

}  // namespace
}  // namespace kestovar::board

namespace kestovar::board {
namespace {

// F12 names the file it wrote, quoted, where the module's screen is left alone: on the line
// below it when the terminal is taller, else in the title.
TEST_F(NodeTest, FTwelveSaysWhichFileItWroteOutsideTheScreen) {
  // The directory name contains the sequence that clears a screen, so printing the name raw would
  // wipe the terminal.
  const auto quirky = dir_.path() / "sys\x1b[2J";
  std::filesystem::rename(sys_, quirky);
  // Must follow the rename and come before MakeNode, which loads the settings from sys_.
  sys_ = quirky;
  struct Row {
    int columns, rows;
    std::string shown_as;
  };
  // 80x25 has no line to spare and 0x0 gives no size to rely on, so both use the title; 100x30 has
  // row 26 free below the module's 25 rows.
  const Row rows[] = {
      {80, 25, "\x1b]2;Kestovar: Screen saved as "},
      {0, 0, "\x1b]2;Kestovar: Screen saved as "},
      {100, 30, "\x1b[26H\x1b[0mScreen saved as "},
  };
  for (const Row& row : rows) {
    console_.SetSize(row.columns, row.rows);
    Node& node = MakeNode();
    // Draws the screen first, so that those bytes come before the mark and only the answer to F12
    // is examined.
    node.Render();
    const std::size_t before = console_.written().size();
    console_.Type("\x1b[24~");  // F12
    node.Pump(std::chrono::microseconds(0));
    const std::string said = console_.written().substr(before);
    // The last digit is left out because all three rounds write into one directory, and the number
    // changes from round to round.
    EXPECT_THAT(said, HasSubstr(row.shown_as + QuotedForTerminal(sys_.string()) + "/SNAP000"))
        << row.columns << "x" << row.rows;
    EXPECT_THAT(said, Not(HasSubstr("\x1b[2J"))) << "the name is quoted";
  }
}

}  // namespace
}  // namespace kestovar::board
