// The entry's mode table and the resident hooks, on the recording test host.
#include "entry/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/key_input.h"
#include "tests/support/test_host.h"

namespace kestovar {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RunModule;
using testing::TestHost;

// The two line feeds put the text on the third screen row, which the attribute checks below depend
// on.
constexpr const char* kFileMissing = "\n\nFile does not Exist !";
constexpr const char* kNothingEntered = "\n\nNothing Entered !";

// The host has to come before the module, whose initializer refers to it.
struct Fixture {
  TestHost host;
  Module module{host};
};

// The colours the colour printer set, in order.
std::vector<std::string> Colours(const TestHost& host) {
  return host.CallsTo("HostSetColor");
}

TEST(EntryOff, EndsAtOnceWithNoHostOperation) {
  // These three spellings end the run. "oFF" is not among them and appears below as a word that
  // leaves the module resident.
  for (const char* word : {"off", "OFF", "Off"}) {
    SCOPED_TRACE(word);
    Fixture f;
    // The file asks for the shell hook, so the lone HostExit() in the record shows that "off" does
    // not even read the configuration.
    f.host.WriteFile("KESTOVAR.INI", "InterceptDosshell = Yes\n");
    EXPECT_EQ(RunModule(f.module, {word, "ignored"}), 0);
    EXPECT_THAT(f.host.calls(), ElementsAre("HostExit()"));
  }
}

struct ResidentRow {
  const char* label;
  // The words after the program name, which the test puts in front itself.
  std::vector<const char*> elements;
  const char* ini;  // nullptr: no INI file
  // Whether ShellKeyHook is expected; the other two hooks are registered in each row.
  bool shell_hook;
};

// The first six rows vary the word under the same INI text, and the rest vary the INI text under
// "ON". "Run" and "view" are here because the modes are chosen by "run" and "v", so near misses
// fall through to the resident mode.
TEST(EntryResident, RegistersTheHooksInOrderAndStaysResident) {
  const ResidentRow rows[] = {
      {"oFF", {"oFF"}, "InterceptDosshell = Yes\n", true},
      {"Run", {"Run"}, "InterceptDosshell = Yes\n", true},
      {"view", {"view", "x"}, "InterceptDosshell = Yes\n", true},
      {"ON", {"ON"}, "InterceptDosshell = Yes\n", true},
      {"empty word", {""}, "InterceptDosshell = Yes\n", true},
      {"no argument", {}, "InterceptDosshell = Yes\n", true},
      {"yes", {"ON"}, "InterceptDosshell = yes\n", false},
      {"YES", {"ON"}, "InterceptDosshell = YES\n", false},
      {"No", {"ON"}, "InterceptDosshell = No\n", false},
      {"Yess, 4 characters", {"ON"}, "InterceptDosshell = Yess\n", false},
      {"YesYes, cut to YesY", {"ON"}, "InterceptDosshell = YesYes\n", false},
      {"key absent", {"ON"}, "ClearScreen = Yes\n", false},
      {"no INI file", {"ON"}, nullptr, false},
  };
  for (const ResidentRow& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    if (row.ini != nullptr) f.host.WriteFile("KESTOVAR.INI", row.ini);
    // No null pointer is added at the end, so the count passed to ModuleMain is the one thing that
    // bounds its reading.
    std::vector<const char*> argv{"KESTOVAR"};
    argv.insert(argv.end(), row.elements.begin(), row.elements.end());
    // A run that stays resident ends with -1, an ordinary end with 0.
    EXPECT_EQ(CatchRunEnding(
                  [&] { ModuleMain(f.module, static_cast<int>(argv.size()), argv.data()); }, 99),
              -1);
    if (row.shell_hook) {
      EXPECT_THAT(f.host.HookNames(), ElementsAre("CursorKeyHook", "ShellKeyHook", "MenuKeyHook"));
    } else {
      EXPECT_THAT(f.host.HookNames(), ElementsAre("CursorKeyHook", "MenuKeyHook"));
    }
    EXPECT_EQ(f.module.config.InterceptDosshell, row.shell_hook ? 1 : 0);
    // The size 5 includes the terminator, so four characters are kept: "YesYes" becomes "YesY" and
    // "Yess" stays whole, and neither equals "Yes". A size of 4 would cut both to "Yes" and turn
    // the hook on.
    EXPECT_THAT(f.host.CallsTo("HostIniRead").front(),
                HasSubstr("\"<sys>/KESTOVAR.INI\", \"InterceptDosshell\", 5)"));
    EXPECT_EQ(f.host.calls().back(), "HostStayResident()");
    EXPECT_THAT(f.host.CallsTo("OpenBinary"), IsEmpty());  // no compiled file is read
    EXPECT_EQ(f.host.Printed(), "");
  }
}

TEST(EntryResident, ElementsAtOrPastTheCountAndNullElementsAreAbsent) {
  {
    Fixture f;
    // The count passed is 1, so "off" lies past it and must be ignored; obeying it would give 0
    // instead of -1.
    const char* argv[] = {"KESTOVAR", "off", nullptr};
    EXPECT_EQ(CatchRunEnding([&] { ModuleMain(f.module, 1, argv); }, 99), -1);
  }
  {
    Fixture f;
    // Here the null element is inside the count, so the pointer itself has to be tested before it
    // is read as a word.
    const char* argv[] = {"KESTOVAR", nullptr};
    EXPECT_EQ(CatchRunEnding([&] { ModuleMain(f.module, 2, argv); }, 99), -1);
  }
  {
    Fixture f;
    // With a count of 0 the array may be null as well and must not be touched.
    EXPECT_EQ(CatchRunEnding([&] { ModuleMain(f.module, 0, nullptr); }, 99), -1);
  }
}

TEST(EntryView, MissingFileGetsTheMessageAndTheOrdinaryEnd) {
  struct Row {
    const char* label;
    std::vector<const char*> elements;
  };
  const Row rows[] = {
      {"v, missing path", {"v", "NOSUCH.TXT"}},
      {"V, missing path", {"V", "NOSUCH.TXT"}},
      {"v, no path", {"v"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    // Without an INI file the run would end with the missing-INI report and never reach the file
    // check.
    f.host.WriteFile("KESTOVAR.INI", "InterceptDosshell = Yes\n");
    std::vector<const char*> argv{"KESTOVAR"};
    argv.insert(argv.end(), row.elements.begin(), row.elements.end());
    EXPECT_EQ(CatchRunEnding(
                  [&] { ModuleMain(f.module, static_cast<int>(argv.size()), argv.data()); }, 99),
              0);
    EXPECT_EQ(f.host.Printed(), kFileMissing);
    // Capitals are bright and the rest normal, so "File does not Exist !" needs four changes: "F",
    // "ile does not ", "E" and "xist !".
    EXPECT_THAT(Colours(f.host), ElementsAre("HostSetColor(0x0F)", "HostSetColor(0x07)",
                                             "HostSetColor(0x0F)", "HostSetColor(0x07)"));
    // Positions are column, then row, counted from 1. The "E" of "Exist" is the 15th character of
    // the text and so stands in column 15.
    EXPECT_EQ(f.host.screen().At(1, 3).attribute, 0x0F);   // "F"
    EXPECT_EQ(f.host.screen().At(2, 3).attribute, 0x07);   // "ile"
    EXPECT_EQ(f.host.screen().At(15, 3).attribute, 0x0F);  // "E"
    // The INI text sets InterceptDosshell, but this mode does not stay resident and takes the
    // cursor hook alone.
    EXPECT_THAT(f.host.HookNames(), ElementsAre("CursorKeyHook"));
    EXPECT_EQ(f.host.calls().back(), "HostExit()");
    EXPECT_THAT(f.host.CallsTo("HostWaitKeys"), IsEmpty());  // no key prompt
  }
}

TEST(EntryView, LoadsTheConfigurationBeforeRegisteringTheHook) {
  Fixture f;
  // No INI file was written, and the result is still 0, so the exit status does not tell a caller
  // of the missing configuration.
  EXPECT_EQ(RunModule(f.module, {"v", "NOSUCH.TXT"}), 0);
  // The missing-INI report ends the run before any hook is registered.
  EXPECT_THAT(f.host.HookNames(), IsEmpty());
  EXPECT_THAT(f.host.Printed(), HasSubstr("KESTOVAR.INI"));
  EXPECT_THAT(f.host.Printed(), Not(HasSubstr("File does not")));
}

TEST(EntryView, ExistingFileGoesToTheViewer) {
  Fixture f;
  f.host.WriteFile("KESTOVAR.INI", "TVViewANSI = TVBACK\nTVFirstLine = 3\nTVLastLine = 20\n");
  // The string is kept in a variable because the argument list holds just its c_str() pointer,
  // which must stay valid throughout the run.
  const std::string path = f.host.WriteFile("README.TXT", "one\r\ntwo\r\n").string();
  // Queued before the run, since RunModule returns when the viewer has been left and nothing could
  // be typed in between.
  f.host.Remote("\x1b");
  EXPECT_EQ(RunModule(f.module, {"v", path.c_str()}), 0);
  EXPECT_THAT(f.host.Printed(), Not(HasSubstr("File does not")));
  EXPECT_THAT(f.host.CallsTo("HostMenuFunction"), Contains("HostMenuFunction(5, \"TVBACK\")"));
}

TEST(EntryDirectory, AbsentOrEmptyPathIsNothingEntered) {
  for (bool absent : {true, false}) {
    SCOPED_TRACE(absent ? "absent" : "empty");
    Fixture f;
    f.host.WriteFile("KESTOVAR.INI", "InterceptDosshell = Yes\n");
    // Lower and upper case share the two cases: "d" goes without a path, "D" with an empty one.
    const int result = absent ? RunModule(f.module, {"d"}) : RunModule(f.module, {"D", ""});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(f.host.Printed(), kNothingEntered);
    EXPECT_THAT(f.host.HookNames(), ElementsAre("CursorKeyHook"));
    // No directory search but the loader's look at the INI stamp.
    EXPECT_THAT(f.host.CallsTo("FindFirst"), Each(HasSubstr("KESTOVAR.INI")));
    EXPECT_EQ(f.host.calls().back(), "HostExit()");
  }
}

TEST(EntryDirectory, HandsAMissingDirectoryToTheListingUntested) {
  Fixture f;
  f.host.WriteFile("KESTOVAR.INI", "DirTempFile = DIRLIST.TXT\n");
  // The Escape ends the view that follows the listing, so the run can return.
  f.host.Remote("\x1b");
  EXPECT_EQ(RunModule(f.module, {"d", "C:\\NO\\SUCH\\DIR"}), 0);
  // The call record doubles each backslash, and the C++ literal doubles it again, hence four here
  // for one in the path.
  EXPECT_THAT(f.host.CallsTo("FindFirst"), Contains(HasSubstr("NO\\\\SUCH\\\\DIR")));
  EXPECT_THAT(f.host.Printed(), Not(HasSubstr("Nothing")));
}

TEST(EntryRun, RegistersTheCursorHookThenOpensTheSysopScreen) {
  Fixture f;  // no INI: the sysop screen's LoadConfig reports it and ends the run
  EXPECT_EQ(RunModule(f.module, {"run"}), 0);
  EXPECT_THAT(f.host.HookNames(), ElementsAre("CursorKeyHook"));
  // In contrast to the "v" mode, the hook is registered before the configuration is loaded, so it
  // is in place even though this run ends on the missing file.
  EXPECT_EQ(f.host.calls().front(), "HostInstallHandler(6, CursorKeyHook)");
  EXPECT_THAT(f.host.Printed(), HasSubstr("The INI file has not been found!"));
  EXPECT_FALSE(f.module.sysop.open);
}

// A resident instance with the shell key taken over and a configured shell screen.
struct Resident : Fixture {
  // Goes through the real start with no words, so the hooks are registered as in use. Clearing the
  // calls drops the record of that start but leaves the hooks registered.
  explicit Resident(const std::string& ini) {
    host.WriteFile("KESTOVAR.INI", ini);
    EXPECT_EQ(RunModule(module, {}), -1);
    host.ClearCalls();
  }
};

TEST(ShellKeyHook, RunsTheShellFunctionsAndStuffsOneEnter) {
  Resident r("InterceptDosshell = Yes\nDosshellANSI = SHELLSCREEN\n");
  // The key goes through the host's hook chain, so this also shows that the earlier CursorKeyHook
  // lets Alt-J pass.
  EXPECT_TRUE(r.host.PressLocalKey(key::kAltJ));
  // The screen configured in the INI text, although the sysop screen has not loaded it yet.
  EXPECT_THAT(
      r.host.CallsTo("HostMenuFunction"),
      ElementsAre("HostMenuFunction(5, \"SHELLSCREEN\")", "HostMenuFunction(7, \"*N*Q*X*!*C\")"));
  EXPECT_THAT(r.host.CallsTo("StoreKeystroke"), ElementsAre("StoreKeystroke(0x0D) -> 1"));
  EXPECT_EQ(r.host.keyboard().size(), 1u);
}

TEST(ShellKeyHook, ResidentModeCutsTheShellScreenNameToItsField) {
  // Twenty letters, A to T, are configured and the field keeps the first fourteen, A to N.
  Resident r("InterceptDosshell = Yes\nDosshellANSI = ABCDEFGHIJKLMNOPQRST\n");
  EXPECT_TRUE(r.host.PressLocalKey(key::kAltJ));
  EXPECT_THAT(r.host.CallsTo("HostMenuFunction"),
              Contains("HostMenuFunction(5, \"ABCDEFGHIJKLMN\")"));
}

TEST(ShellKeyHook, OtherKeysAreNotItsOwn) {
  Resident r("InterceptDosshell = Yes\n");
  // 0x2401 differs from Alt-J, 0x2400, in the low byte alone, so the whole code has to match.
  for (std::uint16_t code :
       {std::uint16_t{0x2401}, std::uint16_t{0x3B00}, std::uint16_t{'j'}, key::kUp}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ShellKeyHook(r.module, code), 0);
  }
  EXPECT_THAT(r.host.calls(), IsEmpty());
}

TEST(MenuKeyHook, OtherKeysAreNotItsOwn) {
  Resident r("InterceptDosshell = Yes\n");
  EXPECT_EQ(MenuKeyHook(r.module, key::kAltJ), 0);
  // The same scan code as Alt-X, 0x2D00, but with the character 'x' in the low byte.
  EXPECT_EQ(MenuKeyHook(r.module, 0x2D78), 0);
  EXPECT_THAT(r.host.calls(), IsEmpty());
}

TEST(MenuKeyHook, IsTakenAndIgnoredWhileTheSysopScreenIsOpen) {
  Resident r("InterceptDosshell = Yes\n");
  r.module.sysop.open = true;
  // The hook still returns 1, so the key is swallowed, and the empty record shows that no second
  // screen was started inside the first.
  EXPECT_EQ(MenuKeyHook(r.module, key::kAltX), 1);
  EXPECT_THAT(r.host.calls(), IsEmpty());
}

TEST(MenuKeyHook, OpensTheSysopScreenAndIgnoresAnotherAltXInside) {
  Resident r("InterceptDosshell = No\nMenuNormal_1 = one\nMenuHigh_1 = ONE\n");
  // The nested press comes at poll 1 and the Escape that closes the screen at poll 2, so the press
  // falls while the outer hook call is still running.
  r.host.Local(key::kAltX, 1);  // pressed again while the screen waits for a key
  r.host.Remote("\x1b", 2);
  EXPECT_TRUE(r.host.PressLocalKey(key::kAltX));
  EXPECT_THAT(r.host.CallsTo("HostMenuFunction"), ElementsAre("HostMenuFunction(5, \"KESTOVAR\")"));
  EXPECT_THAT(r.host.calls(), Not(Contains(HasSubstr("HookEnded"))));
  // Both presses reached the host, yet the single HostMenuFunction call above shows that just one
  // of them opened a screen.
  EXPECT_EQ(std::count(r.host.calls().begin(), r.host.calls().end(), "LocalKey(0x2D00)"), 2);
  EXPECT_FALSE(r.module.sysop.open);
  // "Using Kestovar" has 14 characters and the terminator makes 15. The explicit length keeps the
  // zero byte in the expected string.
  EXPECT_EQ(r.host.ReadFile("VESPRA.ON").substr(0, 15), std::string("Using Kestovar\0", 15));
}

TEST(MenuKeyHook, MissingIniEndsThatHookCallOnly) {
  Fixture f;
  EXPECT_EQ(RunModule(f.module, {}), -1);
  // The second press shows that the instance is still resident and working after the first hook
  // call has ended.
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    f.host.ClearCalls();
    EXPECT_TRUE(f.host.PressLocalKey(key::kAltX));
    EXPECT_THAT(f.host.Printed(), HasSubstr("The INI file has not been found!"));
    const auto& calls = f.host.calls();
    // Stops the test before size() - 2 can wrap around on a short record.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "HostExit()");
    EXPECT_EQ(calls.back(), "HookEnded(MenuKeyHook, 0)");
    // The screen is not left marked open, so the next Alt-X reports again.
    EXPECT_FALSE(f.module.sysop.open);
  }
  // HostExit() inside a hook call ends that call and leaves both registrations standing.
  EXPECT_THAT(f.host.HookNames(), ElementsAre("CursorKeyHook", "MenuKeyHook"));
}

}  // namespace
}  // namespace kestovar
