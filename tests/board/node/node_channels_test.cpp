// A node's two channels: a caller's connection, whose bytes reach the module (its keys in the
// forms the module decodes), and a local console, attached and detached while the node runs,
// whose keys go to the hooks.
#include <gmock/gmock.h>

#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/screen/ansi_interpreter.h"
#include "console/key_input.h"
#include "node_fixture.h"

namespace kestovar::board::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Charset = ScreenChannel::Charset;

std::uint16_t KeepKey(void* context, std::uint16_t key) {
  static_cast<std::vector<std::uint16_t>*>(context)->push_back(key);
  return 1;
}

// The screen a terminal shows after the bytes written to it (PC bytes or UTF-8).
ScreenModel Shown(const std::string& written, Charset charset) {
  ScreenModel shown;
  AnsiInterpreter(shown).Write(charset == Charset::kUtf8 ? *Utf8ToCp437(written) : written);
  return shown;
}

std::string Rows(const ScreenModel& screen) {
  std::string text;
  for (int row = 1; row <= ScreenModel::kRows; ++row) text += screen.RowText(row) + "\n";
  return text;
}

class NodeChannelsTest : public NodeTest {
 protected:
  ~NodeChannelsTest() override { node_.reset(); }

  Node& MakeCallerNode(Charset charset = Charset::kUtf8, bool teletype = false) {
    node_.reset();
    node_ = std::make_unique<Node>(CallerChannel{&caller_, charset, kAnsiBbsDialect, teletype},
                                   SetupFor({"Ann", 10, 0, 0, "2026-12-22"}, nullptr));
    return *node_;
  }

  // A caller's node with the local console attached and a hook that keeps every local key.
  Node& MakeWatchedCallerNode() {
    Node& node = MakeCallerNode();
    node.AttachLocal(console_, Charset::kUtf8);
    node.HostInstallHandler(kLocalKeyboardHook, {"keep", KeepKey}, &hooked_);
    return node;
  }

  FakeConsole caller_;
  std::vector<std::uint16_t> hooked_;
};

TEST_F(NodeChannelsTest, ACallersBytesReachTheModuleAsTheyCame) {
  Node& node = MakeWatchedCallerNode();
  caller_.Type("\x1b[A");
  EXPECT_EQ(node.HostPollKey(), 0x1B);
  EXPECT_EQ(node.HostPollKey(), '[');
  EXPECT_EQ(node.HostPollKey(), 'A');
  EXPECT_THAT(hooked_, ElementsAre()) << "a caller's bytes are no local keys";

  caller_.Type("\x1b[B");
  Module module(node.module_host());
  EXPECT_EQ(ReadKey(module), key::kDown) << "the module decodes the sequence itself";

  caller_.Type("Ann\r");
  EXPECT_EQ(node.HostInput(10, 0), "Ann") << "lines come from the caller too";
}

// Today's terminals send their keys in forms the module's key reader does not know; each reaches
// it in the form it decodes, and a key it has no form for is no key at all, never the digits or
// letters of its sequence (ESC [ 4 ~ as "4" was a page back in the viewer).
TEST_F(NodeChannelsTest, ACallersKeysReachTheModuleInTheFormsItDecodes) {
  const struct {
    std::string sent;
    std::uint16_t key;
  } cases[] = {
      {"\x1b[A", key::kUp},     {"\x1bOB", key::kDown},     {"\x1b[1;5C", key::kRight},
      {"\x1b[D", key::kLeft},   {"\x1b[H", key::kHome},     {"\x1b[1~", key::kHome},
      {"\x1bOH", key::kHome},   {"\x1b[F", key::kEnd},      {"\x1b[4~", key::kEnd},
      {"\x1b[K", key::kEnd},    {"\x1b[2~", key::kIns},     {"\x1b[3~", key::kDel},
      {"\x1b[5~x", 'x'},        {"\x1b[6~x", 'x'},           // PgUp and PgDn: nothing
      {"\x1b[5~\x1b[6~x", 'x'},                              // one after another: no digit left
      {"\x1bOr", '2'},          {"\x1bOM", key::kEnter},     // the keypad in application mode
      {"\x1b[15~x", 'x'},       {"\x1bOPx", 'x'},            // F5, F1: nothing
      {"\x1b[[Ax", 'x'},        {"\x1b[1;4Rx", 'x'},         // the console's F1, a report
      {"\x1bx", 'x'},           {"\x1b\x1b", key::kEscape},  // as the module takes them
  };
  Node& node = MakeCallerNode();
  Module module(node.module_host());
  for (const auto& [sent, expected] : cases) {
    caller_.Type(sent);
    EXPECT_EQ(ReadKey(module), expected) << QuotedForTerminal(sent);
    EXPECT_FALSE(node.CharacterWaiting()) << QuotedForTerminal(sent);
  }
}

// A key whose bytes come apart, each within the escape wait, is still one key; ESC alone is the
// Escape key once nothing followed it, and an unfinished sequence is none.
TEST_F(NodeChannelsTest, ACallersKeyWhoseBytesComeApartIsOneKey) {
  using std::chrono::milliseconds;
  Node& node = MakeCallerNode();
  Module module(node.module_host());
  caller_.Type("\x1b");
  caller_.TypeLater(milliseconds(40), "[");
  caller_.TypeLater(milliseconds(40), "3");
  caller_.TypeLater(milliseconds(40), "~");
  EXPECT_EQ(ReadKey(module), key::kDel);
  caller_.Type("\x1b");
  EXPECT_EQ(ReadKey(module), key::kEscape);
  caller_.Type("\x1b[2");
  caller_.TypeLater(milliseconds(150), "x");
  EXPECT_EQ(ReadKey(module), 'x');
}

TEST_F(NodeChannelsTest, WhileATransferHoldsTheCallerOnlyTheLocalConsoleIsDrawn) {
  Node& node = MakeCallerNode();
  node.AttachLocal(console_, Charset::kUtf8);
  node.HostPrint("menu");
  node.Render();
  const std::size_t before = caller_.written().size();
  node.HoldCaller(true);
  node.HostPrint("\f45% sent");
  node.Render();
  EXPECT_EQ(caller_.written().size(), before) << "nothing but the protocol's bytes";
  EXPECT_THAT(Rows(Shown(console_.written(), Charset::kUtf8)), HasSubstr("45% sent"));
  node.HoldCaller(false);
  node.HostPrint(" - done");
  node.Render();
  EXPECT_THAT(Rows(Shown(caller_.written().substr(before), Charset::kUtf8)),
              HasSubstr("45% sent - done"))
      << "the caller's terminal is drawn anew";
}

TEST_F(NodeChannelsTest, ALocalAltXReachesTheHookWhileACallerIsOnLine) {
  Node& node = MakeWatchedCallerNode();
  console_.Type("\x1bx");
  caller_.Type("h");
  std::string polled;
  for (int poll = 0; poll < 100 && polled.size() < 1; ++poll) {
    if (const std::uint8_t c = node.HostPollKey()) polled.push_back(static_cast<char>(c));
  }
  EXPECT_THAT(hooked_, ElementsAre(key::kAltX));
  EXPECT_EQ(polled, "h");
}

// Each channel draws the one screen model in its own character set and size.
TEST_F(NodeChannelsTest, BothChannelsShowTheSameScreenEachInItsCharacterSetAndSize) {
  Node& node = MakeCallerNode(Charset::kCp437);
  console_.SetSize(40, 25);
  node.AttachLocal(console_, Charset::kUtf8);
  node.HostPrint("\x1b[1;44mHello \xDB\xB0 there\x1b[0m");
  node.HostGotoXY(60, 3);
  node.HostPrint("FAR");
  node.Render();

  EXPECT_THAT(caller_.written(), HasSubstr("Hello \xDB\xB0"));
  EXPECT_THAT(console_.written(), HasSubstr("Hello \u2588\u2591"));
  EXPECT_EQ(Rows(Shown(caller_.written(), Charset::kCp437)), Rows(node.screen()));
  EXPECT_THAT(console_.written(), Not(HasSubstr("FAR"))) << "past the local terminal's width";
  EXPECT_EQ(Shown(console_.written(), Charset::kUtf8).RowText(1), node.screen().RowText(1));
}

// A caller without ANSI gets what is printed, as it is printed: the plain form of a text screen
// where there is one, the text alone of one that has only its ANSI form, and a typed line's echo;
// a sysop watching the node sees the same screen drawn.
TEST_F(NodeChannelsTest, ACallerWithoutAnsiGetsThePrintedTextAndThePlainScreens) {
  Node& node = MakeCallerNode(Charset::kCp437, true);
  node.AttachLocal(console_, Charset::kUtf8);
  Write("INTRO.ANS", "\x1b[2;3H\x1b[1;5;33;44mFancy intro");
  Write("Intro.asc", "Plain intro\r\n");
  Write("ONLY.ANS", "\x1b[1;33mColoured\x1b[0m only\r\n");
  EXPECT_EQ(node.HostMenuFunction(5, "INTRO"), 1);
  EXPECT_EQ(node.HostMenuFunction(5, "only"), 1);
  node.HostGotoXY(40, 20);
  node.HostPrint("Name: ");
  caller_.Type("Ann\b\bda\r");
  EXPECT_EQ(node.ReadLine(10, false), "Ada");
  node.Render();

  EXPECT_EQ(caller_.written(), "Plain intro\r\r\nColoured only\r\r\nName: Ann\b \b\b \bda");
  EXPECT_THAT(Rows(Shown(console_.written(), Charset::kUtf8)), HasSubstr("Plain intro"));
}

TEST_F(NodeChannelsTest, ACallersReportedWindowSizeIsTakenAtTheNextRender) {
  caller_.SetSize(40, 25);
  Node& node = MakeCallerNode(Charset::kCp437);
  node.HostGotoXY(60, 3);
  node.HostPrint("FAR");
  node.Render();
  EXPECT_THAT(caller_.written(), Not(HasSubstr("FAR"))) << "past the caller's width";
  caller_.ReportSize(80, 25);
  node.Render();
  EXPECT_THAT(caller_.written(), HasSubstr("FAR")) << "drawn again at the reported width";
}

TEST_F(NodeChannelsTest, ALocalConsolesReportedSizeIsTakenAtTheNextRender) {
  Node& node = MakeCallerNode();
  console_.SetSize(40, 25);
  node.AttachLocal(console_, Charset::kUtf8);
  node.HostGotoXY(60, 3);
  node.HostPrint("FAR");
  node.Render();
  EXPECT_THAT(console_.written(), Not(HasSubstr("FAR"))) << "past the console's width";
  console_.ReportSize(80, 25);
  node.Render();
  EXPECT_THAT(console_.written(), HasSubstr("FAR")) << "drawn again at the reported width";
}

TEST_F(NodeChannelsTest, ADetachLeavesTheCallerOnAndAReattachDrawsTheWholeScreen) {
  Node& node = MakeCallerNode();
  node.AttachLocal(console_, Charset::kUtf8);
  node.HostPrint("first");
  node.Render();
  ASSERT_TRUE(node.DetachLocal());
  EXPECT_FALSE(node.HasLocal());
  node.HostPrint(" second");
  node.Render();
  EXPECT_THAT(console_.written(), Not(HasSubstr("second")));
  EXPECT_THAT(caller_.written(), HasSubstr("second"));
  caller_.Type("x");
  EXPECT_EQ(node.HostPollKey(), 'x') << "the caller's session goes on";

  FakeConsole again;
  node.AttachLocal(again, Charset::kUtf8);
  node.Render();
  EXPECT_EQ(Rows(Shown(again.written(), Charset::kUtf8)), Rows(node.screen()));
  EXPECT_THAT(Rows(node.screen()), HasSubstr("first second"));
}

TEST_F(NodeChannelsTest, ALocalHangUpDetachesItButACallersEndsTheSession) {
  Node& node = MakeCallerNode();
  node.AttachLocal(console_, Charset::kUtf8);
  console_.HangUp();
  EXPECT_NO_THROW(node.Pump(std::chrono::microseconds(0)));
  EXPECT_FALSE(node.HasLocal());
  caller_.HangUp();
  EXPECT_THROW(node.Pump(std::chrono::microseconds(0)), SessionStopped);
}

TEST_F(NodeChannelsTest, TheLocalNodeKeepsItsConsole) {
  Node& node = MakeNode();
  EXPECT_FALSE(node.HasCaller());
  EXPECT_FALSE(node.DetachLocal());
  node.HostPrint("still here");
  node.Render();
  EXPECT_THAT(console_.written(), HasSubstr("still here"));
  console_.HangUp();
  EXPECT_THROW(node.Pump(std::chrono::microseconds(0)), SessionStopped);
}

TEST_F(NodeChannelsTest, ProgramsDownloadsAndUploadsAreRefusedOnACallersNodeWithNobodyAtIt) {
  struct Case {
    int function;
    const char* data;
    const char* said;
    const char* logged;
  };
  const Case cases[] = {
      {7, "*C", "Programs run only for the local console", "programs run only for the local"},
      {7, "/bin/true", "Programs run only for the local console", "programs run only for the"},
      {60, "HELLO", "Programs run only for the local console", "programs run only for the"},
      {32, "/F=S:\\WELCOME.TXT", "Download is not yet on this board", "Download for a caller"},
      {33, "D:\\UPLOAD", "Upload is not yet on this board", "Upload for a caller"},
  };
  for (const auto& test : cases) {
    Node& node = MakeCallerNode();
    EXPECT_EQ(node.HostMenuFunction(test.function, test.data), 0) << test.function;
    EXPECT_THAT(ScreenText(), HasSubstr(test.said)) << test.function;
    EXPECT_THAT(Log(), HasSubstr(test.logged)) << test.function;
  }
  EXPECT_FALSE(std::filesystem::exists(sys_ / "download"));
}

// A sysop watching from afar (a console without a terminal here) has no terminal to hand to a
// program: it would run on the board's own standard input and output instead.
TEST_F(NodeChannelsTest, ProgramsAreRefusedToAConsoleWithoutATerminalOnACallersNode) {
  for (const auto& [function, data] : {std::pair{7, "/bin/true"}, std::pair{60, "HELLO"}}) {
    Node& node = MakeWatchedCallerNode();
    EXPECT_EQ(node.HostMenuFunction(function, data), 0) << function;
    EXPECT_THAT(ScreenText(), HasSubstr("Programs run only for the local console")) << function;
    EXPECT_THAT(Log(), HasSubstr("has no terminal for it")) << function;
    EXPECT_EQ(console_.suspends(), 0) << function;
  }
}

}  // namespace
}  // namespace kestovar::board::testing
