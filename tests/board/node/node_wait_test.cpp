// One wait on all of a node's channels: consoles with descriptors are waited on together, with
// the attach point beside them, and a local console that goes while a hook runs for it ends
// what the hook was doing, leaving the caller's session to go on.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "board/node/local_attach_point.h"
#include "console/key_input.h"
#include "node_fixture.h"

namespace kestovar::board::testing {
namespace {

using ::testing::ElementsAre;
using Charset = ScreenChannel::Charset;

// One end of a pipe to type into, the other the console's descriptor; WaitReadable counts its
// calls, which the node makes only when it looks at each console in turn.
class PipeConsole : public NodeConsole {
 public:
  PipeConsole() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  }
  ~PipeConsole() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Type(std::string_view bytes) { (void)!write(fds_[1], bytes.data(), bytes.size()); }
  bool WaitReadable(std::chrono::microseconds) override {
    ++waits_;
    return true;
  }
  std::string ReadAvailable() override {
    char piece[256];
    const ssize_t got = read(fds_[0], piece, sizeof piece);
    return got > 0 ? std::string(piece, static_cast<std::size_t>(got)) : std::string();
  }
  void Write(std::string_view bytes) override { written_ += bytes; }
  void Suspend() override {}
  void Resume() override {}
  int ReadableFd() const override { return fds_[0]; }
  bool AtEnd() const override { return hung_up_; }
  void HangUp() { hung_up_ = true; }
  int waits() const { return waits_; }
  const std::string& written() const { return written_; }

 private:
  int fds_[2] = {-1, -1};
  int waits_ = 0;
  bool hung_up_ = false;
  std::string written_;
};

// An attach point that, when a byte comes on its pipe, attaches its console.
class PipeAttachPoint : public LocalAttachPoint {
 public:
  int ReadableFd() const override { return knock_.ReadableFd(); }
  void OnReadable(Node& node) override {
    knock_.ReadAvailable();
    node.AttachLocal(console, Charset::kUtf8);
  }
  void Detached(NodeConsole& gone) override { detached.push_back(&gone); }
  void Knock() { knock_.Type("!"); }

  PipeConsole console;
  std::vector<NodeConsole*> detached;

 private:
  PipeConsole knock_;
};

std::uint16_t KeepKey(void* context, std::uint16_t key) {
  static_cast<std::vector<std::uint16_t>*>(context)->push_back(key);
  return 1;
}

class NodeWaitTest : public NodeTest {
 protected:
  ~NodeWaitTest() override { node_.reset(); }
  Node& MakeCallerNode() {
    node_ = std::make_unique<Node>(CallerChannel{&caller_, Charset::kUtf8},
                                   SetupFor({"Ann", 10, 0, 0, "2026-12-22"}, nullptr));
    return *node_;
  }
  PipeConsole caller_;
};

TEST_F(NodeWaitTest, BothChannelsAreWaitedOnTogetherNotInTurn) {
  Node& node = MakeCallerNode();
  PipeConsole local;
  node.AttachLocal(local, Charset::kUtf8);
  std::vector<std::uint16_t> hooked;
  node.HostInstallHandler(kLocalKeyboardHook, {"keep", KeepKey}, &hooked);
  local.Type("\x1bx");
  while (hooked.empty()) node.Pump(Node::kLongestWait);
  EXPECT_THAT(hooked, ElementsAre(key::kAltX));
  caller_.Type("h");
  node.Pump(Node::kLongestWait);
  EXPECT_EQ(node.TakeCharacter(), 'h');
  EXPECT_EQ(local.waits() + caller_.waits(), 0) << "no console was looked at on its own";
}

TEST_F(NodeWaitTest, AConsoleComesAtTheAttachPointAndItIsToldWhenTheConsoleGoes) {
  Node& node = MakeCallerNode();
  PipeAttachPoint point;
  node.SetAttachPoint(&point);
  node.HostPrint("on line");
  point.Knock();
  node.Pump(Node::kLongestWait);
  ASSERT_TRUE(node.HasLocal());
  node.Render();
  EXPECT_THAT(point.console.written(), ::testing::HasSubstr("on line"));
  point.console.HangUp();
  node.Pump(std::chrono::microseconds(0));
  EXPECT_FALSE(node.HasLocal());
  EXPECT_THAT(point.detached, ElementsAre(&point.console));
}

// The sysop screen, as far as the node can tell: a hook that waits for keys until 'q'.
struct WaitingHook {
  Node* node;
  FakeConsole* console;
  int entered = 0;
};

std::uint16_t WaitUntilQ(void* context, std::uint16_t) {
  auto& hook = *static_cast<WaitingHook*>(context);
  ++hook.entered;
  hook.console->HangUp();  // the sysop goes while the hook waits
  while (hook.node->WaitCharacter() != 'q') {
  }
  return 1;
}

TEST_F(NodeWaitTest, WhatAHookOpenedForTheSysopEndsWhenTheSysopGoes) {
  node_ = std::make_unique<Node>(CallerChannel{&caller_, Charset::kUtf8},
                                 SetupFor({"Ann", 10, 0, 0, "2026-12-22"}, nullptr));
  Node& node = *node_;
  node.AttachLocal(console_, Charset::kUtf8);
  WaitingHook hook{&node, &console_};
  node.HostInstallHandler(kLocalKeyboardHook, {"wait", WaitUntilQ}, &hook);
  const auto hook_calls = node.hook_calls();
  console_.Type("\x1bx");
  caller_.Type("q");
  while (hook.entered == 0) node.Pump(Node::kLongestWait);
  EXPECT_FALSE(node.HasLocal());
  EXPECT_NE(node.hook_calls(), hook_calls) << "the session draws its screen again";
  node.Pump(Node::kLongestWait);
  EXPECT_EQ(node.TakeCharacter(), 'q') << "the caller's key is the caller's, not the hook's";
}

}  // namespace
}  // namespace kestovar::board::testing
