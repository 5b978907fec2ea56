// The node's screen output operations: their fast paths give the screen and the trace that the
// general paths give.
#include <gtest/gtest.h>

#include <string>

#include "board/screen/ansi_interpreter.h"
#include "node_fixture.h"
#include "viewer/progress.h"

namespace kestovar::board::testing {
namespace {

bool SameScreen(const ScreenModel& a, const ScreenModel& b) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      if (!(a.At(column, row) == b.At(column, row))) return false;
    }
  }
  return a.column() == b.column() && a.row() == b.row() && a.color() == b.color();
}

// Text printed a byte at a time, sequences and wraps among it, with and without a trace: the
// node's screen is the one the interpreter draws from the whole text.
TEST_F(NodeTest, PrintingAByteAtATimeDrawsWhatTheWholeTextDraws) {
  const std::string text = "\x1b[2J\x1b[1;37;44mCounting \x1b[5;78HABCDE\x1b[25;80HZ\n|\x1b[3D" +
                           std::string(85, '/') + "\x1b[0m\r\n\a\t\b-\x1b[s\x1b[1;1H\x1b[u\\";
  ScreenModel expected;
  AnsiInterpreter(expected).Write(text);
  for (const bool traced : {false, true}) {
    const auto file = dir_.path() / "trace.jsonl";
    TraceWriter trace(file);
    Node& node = MakeNode({"Sysop", 100, 0, 0, "2026-12-22"}, nullptr, traced ? &trace : nullptr);
    for (const char c : text) node.HostPrint(std::string_view(&c, 1));
    EXPECT_TRUE(SameScreen(node.screen(), expected)) << (traced ? "traced" : "untraced");
  }
}

TEST_F(NodeTest, AWheelStepIsTracedAsItsThreeOperations) {
  const auto file = dir_.path() / "trace.jsonl";
  {
    TraceWriter trace(file);
    Node& node = MakeNode({"Sysop", 100, 0, 0, "2026-12-22"}, nullptr, &trace);
    SpinWheel(node, 3, 16, 1, 0x0F);
    EXPECT_EQ(node.screen().At(16, 1), (Cell{'/', 0x0F}));
    node_.reset();
  }
  EXPECT_EQ(Read(file),
            "{\"op\":\"HostGotoXY\",\"args\":[16,1],\"result\":null}\n"
            "{\"op\":\"HostSetColor\",\"args\":[15],\"result\":null}\n"
            "{\"op\":\"HostPrint\",\"args\":[\"/\"],\"result\":null}\n");
}

TEST_F(NodeTest, AWheelStepWithoutATraceDrawsItsFrameAndIsRenderedAtTheNextWait) {
  Node& node = MakeNode();
  node.HostGotoXY(1, 1);
  node.HostPrint("Counting");
  for (int step = 1; step <= 7; ++step) SpinWheel(node, step, 16, 1, 0x0F);
  EXPECT_EQ(node.screen().At(16, 1), (Cell{'/', 0x0F}));  // step 7: the frame "/"
  EXPECT_EQ(node.screen().column(), 17);
  node.Render();
  EXPECT_NE(console_.written().find('/'), std::string::npos);
}

}  // namespace
}  // namespace kestovar::board::testing
