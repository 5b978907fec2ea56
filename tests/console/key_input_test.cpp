// Key input: remote cursor sequences split across polls in every way, the escape wait counted in
// polls, local cursor keys through the hook, idle routines and the keystroke store.
#include "console/key_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_host.h"

namespace {

using kestovar::CursorKeyHook;
using kestovar::kEscapeWaitPolls;
using kestovar::Module;
using kestovar::ReadKey;
using kestovar::SelectIdleRoutine;
using kestovar::StuffKey;
using kestovar::testing::TestHost;
namespace key = kestovar::key;
using Lines = std::vector<std::string>;

// The hook table calls back with an untyped context, so the context registered with this function
// must be a Module pointer; any other object would be misread by the cast.
std::uint16_t CursorHookCall(void* context, std::uint16_t code) {
  return CursorKeyHook(*static_cast<Module*>(context), code);
}

class KeyInputTest : public ::testing::Test {
 protected:
  // Registers CursorKeyHook the way the entry does, then forgets the registration's record.
  void InstallCursorHook() {
    // The address of the fixture's own module is registered as the context, so a hook call changes
    // the same module that the tests pass to ReadKey.
    host.HostInstallHandler(kestovar::kLocalKeyboardHook,
                            kestovar::KeyHook{"CursorKeyHook", CursorHookCall}, &module);
    host.ClearCalls();
  }
  // rfind with position 0 matches at the start of a line alone, so this counts the lines that
  // begin with the prefix. Routine 4 writes three such lines for one poll, so the count equals the
  // number of idle polls just for routines with a single interrupt.
  std::size_t IdleCalls() const {
    const auto& calls = host.calls();
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& l) {
      return l.rfind("IdleInterrupt(", 0) == 0;
    }));
  }

  // The host must stay declared before the module: members are built in this order, and the
  // module's initializer takes the host.
  TestHost host;
  Module module{host};
};

// ---- remote sequences

struct SequenceRow {
  const char* label;
  // Must not be empty, because the split test computes size() - 1 boundaries from it.
  std::string bytes;
  // The length also sets how many times the split test calls ReadKey.
  std::vector<std::uint16_t> keys;  // what successive ReadKey calls return
};

// A \x escape takes in all hex digits that follow it, so these literals rely on the next character
// being '[', 'x', 'q' or another backslash. For byte E4h, sign extension gives -28, which is FFE4h
// in 16 bits.
std::vector<SequenceRow> SequenceRows() {
  return {
      {"Esc [ A is Up", "\x1b[A", {key::kUp}},
      {"Esc [ B is Down", "\x1b[B", {key::kDown}},
      {"Esc [ C is Right", "\x1b[C", {key::kRight}},
      {"Esc [ D is Left", "\x1b[D", {key::kLeft}},
      {"Esc [ H is Home", "\x1b[H", {key::kHome}},
      {"Esc [ K is End", "\x1b[K", {key::kEnd}},
      {"Esc [ R is Ins", "\x1b[R", {key::kIns}},
      {"Esc [ S is Del", "\x1b[S", {key::kDel}},
      {"Esc [ E gives E", "\x1b[E", {0x45}},
      {"Esc [ 2 ~ gives 2, then ~", "\x1b[2~", {0x32, 0x7E}},
      {"Esc x gives x", "\x1bx", {0x78}},
      {"two Escapes give one Escape", "\x1b\x1b", {0x1B}},
      {"two Escapes then a letter", "\x1b\x1bq", {0x1B, 0x71}},
      {"plain letter", "q", {0x71}},
      {"byte E4h widened as signed", "\xE4", {0xFFE4}},
      {"Esc then byte E4h", "\x1b\xE4", {0xFFE4}},
      {"Esc [ then byte E4h", "\x1b[\xE4", {0xFFE4}},
  };
}

// The poll at which the last byte is read when the byte k becomes available at available[k]
// and one poll reads one byte.
int LastPoll(const std::vector<int>& available) {
  int poll = 0;
  // A byte is read one poll after its predecessor or when it arrives, whichever is later. For
  // arrivals 1, 8, 8 the polls are 1, 8 and 9, so the result is 9.
  for (const int at : available) poll = std::max(poll + 1, at);
  return poll;
}

// Every split of each sequence into pieces (every subset of its inner boundaries), with the
// pieces arriving at once, one poll apart, a few polls apart and at the very end of the escape
// wait.
TEST_F(KeyInputTest, EverySplitOfEverySequenceDecodesTheSame) {
  for (const SequenceRow& row : SequenceRows()) {
    // Three bytes have two inner boundaries and so masks 0 to 3; a single byte has just mask 0.
    const std::size_t boundaries = row.bytes.size() - 1;
    for (unsigned mask = 0; mask < (1u << boundaries); ++mask) {
      // kEscapeWaitPolls is the widest gap that can work after an Escape; one poll more and the
      // Escape would be returned by itself.
      for (const int gap : {0, 1, 7, kEscapeWaitPolls}) {
        SCOPED_TRACE(std::string(row.label) + ", split mask " + std::to_string(mask) + ", gap " +
                     std::to_string(gap));
        // Each combination gets its own host and module, so poll numbers start afresh and no
        // unread byte reaches the next one.
        TestHost split_host;
        Module split_module(split_host);
        SelectIdleRoutine(split_module, 0);
        std::vector<int> available;
        int at = 1;
        for (std::size_t i = 0; i < row.bytes.size(); ++i) {
          // Bit i - 1 stands for the boundary before byte i. Mask 2 with gap 7 on three bytes
          // makes them available at polls 1, 1 and 8.
          if (i > 0 && (mask & (1u << (i - 1))) != 0) at += gap;
          split_host.Remote(row.bytes.substr(i, 1), at);
          available.push_back(at);
        }
        std::vector<std::uint16_t> keys;
        for (std::size_t n = 0; n < row.keys.size(); ++n) keys.push_back(ReadKey(split_module));
        EXPECT_EQ(keys, row.keys);
        // Equal counts show that decoding neither polls past the last byte nor finishes before it.
        EXPECT_EQ(split_host.polls(), LastPoll(available));
      }
    }
  }
}

TEST_F(KeyInputTest, WholeSequenceCallRecordWithIdleRoutine) {
  SelectIdleRoutine(module, 4);
  host.Remote("\x1b[A");
  EXPECT_EQ(ReadKey(module), key::kUp);
  // Routine 4 issues three interrupts for one idle call, so a missing, doubled or reordered one
  // shows up when the whole record is compared.
  const Lines idle{"IdleInterrupt(int 15h AX=101Ah)", "IdleInterrupt(int 15h AX=1000h)",
                   "IdleInterrupt(int 15h AX=1025h)"};
  Lines expected = idle;
  expected.push_back("HostPollKey() -> 0x1B");
  expected.push_back("HostPollKey() -> 0x5B");  // the escape wait: no idle call
  expected.insert(expected.end(), idle.begin(), idle.end());
  expected.push_back("HostPollKey() -> 0x41");
  EXPECT_EQ(host.calls(), expected);
}

// ---- the escape wait

TEST_F(KeyInputTest, LoneEscapeReturnsAfterExactlyTheBudgetOfEmptyPollsWithoutIdleCalls) {
  SelectIdleRoutine(module, 0);
  host.Remote("\x1b");
  EXPECT_EQ(ReadKey(module), key::kEscape);
  Lines expected{"IdleInterrupt(int 28h)", "HostPollKey() -> 0x1B"};
  // This appends the same line kEscapeWaitPolls times. The poll that read the Escape itself is
  // outside the budget.
  expected.insert(expected.end(), kEscapeWaitPolls, "HostPollKey() -> 0");
  EXPECT_EQ(host.calls(), expected);
}

TEST_F(KeyInputTest, CharacterAtTheLastPollOfTheEscapeWaitIsPartOfTheSequence) {
  host.Remote("\x1b");
  // The Escape takes poll 1, so the wait covers polls 2 to 1 + kEscapeWaitPolls, and this byte
  // arrives at the last of them.
  host.Remote("x", 1 + kEscapeWaitPolls);
  EXPECT_EQ(ReadKey(module), 0x78);
  EXPECT_EQ(host.polls(), 1 + kEscapeWaitPolls);
}

TEST_F(KeyInputTest, CharacterOnePollTooLateComesOnTheNextCall) {
  host.Remote("\x1b");
  // One poll past the wait. The first call has returned by then and keeps no sequence state, so
  // the bracket and the letter come back as two plain characters.
  host.Remote("[A", 2 + kEscapeWaitPolls);
  EXPECT_EQ(ReadKey(module), key::kEscape);
  EXPECT_EQ(host.polls(), 1 + kEscapeWaitPolls);
  EXPECT_EQ(ReadKey(module), 0x5B);
  EXPECT_EQ(ReadKey(module), 0x41);
}

TEST_F(KeyInputTest, EscapeWaitDoesNotLookAtACapturedLocalKey) {
  InstallCursorHook();
  host.Remote("\x1b");
  // The hook captures this key in the middle of the wait, yet the first call still spends its
  // whole budget and returns the Escape. The next call needs one more poll before it hands over
  // the captured key.
  host.Local(key::kUp, 5);
  EXPECT_EQ(ReadKey(module), key::kEscape);
  EXPECT_EQ(host.polls(), 1 + kEscapeWaitPolls);
  EXPECT_EQ(ReadKey(module), key::kUp);
  EXPECT_EQ(host.polls(), 2 + kEscapeWaitPolls);
}

TEST_F(KeyInputTest, EscapeBracketWaitsWithIdleCallsForTheFinalCharacter) {
  SelectIdleRoutine(module, 1);
  host.Remote("\x1b[");
  // The bracket is read at poll 2, inside the escape wait and without an idle call. Polls 3 to
  // 3000 each have one, which makes 2998, and the Escape's own poll brings the total to 2999.
  host.Remote("C", 3000);
  EXPECT_EQ(ReadKey(module), key::kRight);
  EXPECT_EQ(host.polls(), 3000);
  // One idle call before the Escape's poll and one before each poll of the bracket wait.
  EXPECT_EQ(IdleCalls(), 1u + (3000u - 2u));
}

// ---- local keys through CursorKeyHook

TEST_F(KeyInputTest, LocalUpWhileWaiting) {
  InstallCursorHook();
  host.Local(key::kUp, 5);
  EXPECT_EQ(ReadKey(module), key::kUp);
  EXPECT_EQ(host.polls(), 5);
  // The flag must be cleared when the key is handed over, or the next call would return the same
  // press again.
  EXPECT_EQ(module.keys.CursorKeyPending, 0);
}

// There is one slot for a captured key, so the second press overwrites the first. The wait until
// poll 10 for the letter shows that neither press is left over.
TEST_F(KeyInputTest, OnlyTheLastCapturedKeySurvivesAndIsReturnedOnce) {
  InstallCursorHook();
  host.PressLocalKey(key::kUp);
  host.PressLocalKey(key::kDown);
  EXPECT_EQ(ReadKey(module), key::kDown);
  host.Remote("z", 10);
  EXPECT_EQ(ReadKey(module), 0x7A);
  EXPECT_EQ(host.polls(), 10);
}

// The local key is pressed first but returned second, since a remote character found by the poll
// takes precedence over the saved key.
TEST_F(KeyInputTest, RemoteCharacterComesBeforeAWaitingLocalKey) {
  InstallCursorHook();
  host.PressLocalKey(key::kUp);
  host.Remote("q");
  EXPECT_EQ(ReadKey(module), 0x71);
  EXPECT_EQ(ReadKey(module), key::kUp);
}

TEST_F(KeyInputTest, LocalKeyCapturedAfterEscapeBracketEndsTheSequence) {
  InstallCursorHook();
  host.Remote("\x1b[");
  host.Local(key::kHome, 5);
  // Arrives after the local key has ended the sequence at poll 5, so it must not complete an Up
  // key.
  host.Remote("A", 10);
  EXPECT_EQ(ReadKey(module), key::kHome);
  EXPECT_EQ(host.polls(), 5);
  EXPECT_EQ(ReadKey(module), 0x41);  // the rest of the sequence as a plain character
}

// The low byte of a key code is its character. 0x1E61 yields 61h, while 0x2D00 has zero there, so
// ReadKey waits on past poll 2 until poll 4.
TEST_F(KeyInputTest, LocalKeysTheHookLeavesReachTheKeyboardOrNothing) {
  InstallCursorHook();
  host.Local(0x2D00, 2);  // Alt-X: no character, no hook takes it
  host.Local(0x1E61, 4);  // 'a': into the keyboard buffer
  EXPECT_EQ(ReadKey(module), 0x61);
  EXPECT_EQ(host.polls(), 4);
}

struct HookRow {
  std::uint16_t code;
  // Serves as both the hook's expected return value and the expected CursorKeyPending.
  std::uint16_t taken;
};

TEST_F(KeyInputTest, CursorKeyHookTakesExactlyTheCursorAndEditingKeys) {
  // The hook must compare all 16 bits: 0x48E0 and 0x4838 share the high byte of Up, 0x4800, but
  // are refused for their non-zero low byte.
  const std::vector<HookRow> rows{
      {0x4700, 1}, {0x4800, 1}, {0x4B00, 1}, {0x4D00, 1}, {0x4F00, 1}, {0x5000, 1},
      {0x5200, 1}, {0x5300, 1}, {0x48E0, 0}, {0x4838, 0}, {0x4900, 0}, {0x5100, 0},
      {0x2D00, 0}, {0x2400, 0}, {0x011B, 0}, {0x1C0D, 0}, {0x0000, 0}, {0xFFFF, 0},
  };
  for (const HookRow& row : rows) {
    SCOPED_TRACE("key code " + std::to_string(row.code));
    // A fresh module keeps the pending flag of a taken key from showing up in the next row.
    Module fresh(host);
    EXPECT_EQ(CursorKeyHook(fresh, row.code), row.taken);
    EXPECT_EQ(fresh.keys.CursorKeyPending, row.taken);
    if (row.taken != 0) {
      EXPECT_EQ(fresh.keys.CursorKeySaved, row.code);
    }
  }
}

// ---- idle routines

struct IdleRow {
  int operating_system;  // the setting; its low 8 bits are passed on
  Lines idle;
};

TEST_F(KeyInputTest, IdleRoutineByNumberCalledBeforeEveryPollInOrder) {
  const std::vector<IdleRow> rows{
      {0, {"IdleInterrupt(int 28h)"}},
      {1, {"IdleInterrupt(int 2Fh AX=1680h)"}},
      {2, {"IdleInterrupt(int 38h AX=0703h)"}},
      {3, {"IdleInterrupt(int F4h)"}},
      {4,
       {"IdleInterrupt(int 15h AX=101Ah)", "IdleInterrupt(int 15h AX=1000h)",
        "IdleInterrupt(int 15h AX=1025h)"}},
      {256, {"IdleInterrupt(int 28h)"}},
  };
  for (const IdleRow& row : rows) {
    SCOPED_TRACE("OperatingSystem " + std::to_string(row.operating_system));
    TestHost idle_host;
    Module idle_module(idle_host);
    // The mask is what makes 256 select routine 0.
    SelectIdleRoutine(idle_module, static_cast<std::uint8_t>(row.operating_system & 0xFF));
    // Arriving at poll 2 leaves poll 1 empty, so the idle calls must be seen twice, once before
    // each poll.
    idle_host.Remote("k", 2);
    EXPECT_EQ(ReadKey(idle_module), 0x6B);
    Lines expected = row.idle;
    expected.push_back("HostPollKey() -> 0");
    expected.insert(expected.end(), row.idle.begin(), row.idle.end());
    expected.push_back("HostPollKey() -> 0x6B");
    EXPECT_EQ(idle_host.calls(), expected);
  }
}

TEST_F(KeyInputTest, NoIdleCallBeforeAnyRoutineIsSelected) {
  // 5 is outside the routines 0 to 4, so the module stays without one and its polls run with no
  // idle call.
  SelectIdleRoutine(module, 5);
  host.Remote("k", 3);
  EXPECT_EQ(ReadKey(module), 0x6B);
  EXPECT_EQ(host.calls(),
            (Lines{"HostPollKey() -> 0", "HostPollKey() -> 0", "HostPollKey() -> 0x6B"}));
}

TEST_F(KeyInputTest, ValuesAboveFourKeepTheSelectedRoutine) {
  SelectIdleRoutine(module, 3);
  for (const int operating_system : {5, -1, 200}) {
    SCOPED_TRACE("OperatingSystem " + std::to_string(operating_system));
    // -1 becomes 255 here, so all three values lie above 4 and routine 3 must remain in force.
    SelectIdleRoutine(module, static_cast<std::uint8_t>(operating_system & 0xFF));
    host.ClearCalls();
    host.Remote("k");
    EXPECT_EQ(ReadKey(module), 0x6B);
    EXPECT_EQ(host.calls(), (Lines{"IdleInterrupt(int F4h)", "HostPollKey() -> 0x6B"}));
  }
}

// ---- the keystroke store

TEST_F(KeyInputTest, StuffKeyStoresUntilTheBufferIsFull) {
  // Sixteen stores succeed and the seventeenth reports 0. The stored Enter then reaches ReadKey
  // with no remote input at all.
  for (int n = 0; n < 16; ++n) EXPECT_EQ(StuffKey(host, 0x0D), 1) << "store " << n;
  EXPECT_EQ(StuffKey(host, 0x0D), 0);
  EXPECT_EQ(ReadKey(module), key::kEnter);
}

}  // namespace
