// The test host itself: scripted input at chosen polls, hooks, the keyboard buffer, the screen.
#include "tests/support/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestovar::testing {
namespace {

using ::testing::ElementsAre;

// A nonzero return tells the host that the key is taken; context points to the test's counter,
// which shows how often that happened.
std::uint16_t TakeAltX(void* context, std::uint16_t key) {
  if (key != 0x2D00) return 0;
  ++*static_cast<int*>(context);
  return 1;
}

// Leaves by throwing, so the host never gets a return value from it.
std::uint16_t EndRun(void*, std::uint16_t) {
  throw RunEnding(RunEnding::kOrdinary);
}

TEST(TestHost, RemoteBytesArriveFromTheirPoll) {
  TestHost host;
  host.Remote("a");
  host.Remote("b", 3);
  EXPECT_EQ(host.HostPollKey(), 'a');
  // The second poll finds "b" waiting for poll 3 and returns no key.
  EXPECT_EQ(host.HostPollKey(), 0);
  EXPECT_EQ(host.HostPollKey(), 'b');
  EXPECT_EQ(host.polls(), 3);
}

TEST(TestHost, LocalKeysGoToHooksInOrderThenToTheKeyboardBuffer) {
  TestHost host;
  int taken = 0;
  host.HostInstallHandler(6, KeyHook{"AltX", TakeAltX}, &taken);
  host.Local(0x2D00);
  host.Local(0x1E61, 2);  // 'a', no hook takes it
  // Poll 1 delivers the key, but the hook takes it, so the module sees nothing.
  EXPECT_EQ(host.HostPollKey(), 0);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(host.HostPollKey(), 'a');
  EXPECT_THAT(host.HookNames(), ElementsAre("AltX"));
}

TEST(TestHost, ARunEndingInsideAHookEndsThatCallOnly) {
  TestHost host;
  host.HostInstallHandler(6, KeyHook{"Ender", EndRun}, nullptr);
  // True although the hook returned nothing: a run ended inside a hook counts as taking the key.
  EXPECT_TRUE(host.PressLocalKey(0x2D00));
  EXPECT_THAT(host.CallsTo("HookEnded"), ElementsAre("HookEnded(Ender, 0)"));
}

TEST(TestHost, KeystrokeStoreFillsSixteenEntries) {
  TestHost host;
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(host.StoreKeystroke('\r'));
  EXPECT_FALSE(host.StoreKeystroke('\r'));
}

TEST(TestHost, ScreenFollowsOutput) {
  TestHost host;
  host.HostGotoXY(5, 3);
  host.HostSetColor(0x1E);
  host.HostPrint("Hi\n!");
  EXPECT_EQ(host.screen().Text(5, 3, 2), "Hi");
  EXPECT_EQ(host.screen().At(5, 3).attribute, 0x1E);
  EXPECT_EQ(host.screen().Text(1, 4, 1), "!");
  host.HostPrint("\f");
  EXPECT_EQ(host.screen().RowText(3), std::string(80, ' '));
  EXPECT_THAT(host.CallsTo("HostGotoXY"), ElementsAre("HostGotoXY(5, 3)"));
  EXPECT_EQ(host.CallsTo("HostPrint").back(), "HostPrint(\"\\f\")");
}

TEST(TestHost, WaitKeysSkipsOtherKeysAndDefaultsToTheFirstAccepted) {
  TestHost host;
  host.Remote("x\r");
  EXPECT_EQ(host.HostWaitKeys("\r"), '\r');
  // The first call dropped "x" and used up the scripted return; this one finds the script empty
  // and gets the first accepted key.
  EXPECT_EQ(host.HostWaitKeys("\r"), '\r');
}

TEST(TestHost, RunModuleGivesTheRunsResult) {
  TestHost host;
  Module module(host);
  EXPECT_EQ(RunModule(module, {"off"}), 0);
}

}  // namespace
}  // namespace kestovar::testing
