// Folding of the trace: repeated groups of lines become repeat lines, and expanding them gives
// back every line in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "board/trace/trace_fold.h"
#include "node_fixture.h"
#include "viewer/progress.h"

namespace kestovar::board::testing {
namespace {

using Lines = std::vector<std::string>;

std::string Repeat(int calls, long long times) {
  return "{\"op\":\"repeat\",\"calls\":" + std::to_string(calls) +
         ",\"times\":" + std::to_string(times) + "}";
}

Lines Fold(const Lines& lines) {
  Lines out;
  TraceFolder folder([&out](std::string_view line) { out.emplace_back(line); });
  for (const auto& line : lines) folder.Add(line);
  folder.Finish();
  return out;
}

// A reader's expansion: each repeat line becomes `times` more copies of the `calls` lines above.
Lines Expand(const Lines& folded) {
  Lines out;
  std::size_t above = 0;  // lines written since the last repeat line
  for (const auto& line : folded) {
    int calls = 0;
    long long times = 0;
    if (std::sscanf(line.c_str(), "{\"op\":\"repeat\",\"calls\":%d,\"times\":%lld}", &calls,
                    &times) == 2) {
      EXPECT_LE(static_cast<std::size_t>(calls), above) << "a repeat reaches past a repeat";
      const Lines group(out.end() - calls, out.end());
      for (long long i = 0; i < times; ++i) out.insert(out.end(), group.begin(), group.end());
      above = 0;
    } else {
      out.push_back(line);
      ++above;
    }
  }
  return out;
}

Lines Split(const std::string& words) {
  Lines lines;
  std::istringstream in(words);
  for (std::string word; in >> word;) lines.push_back(word);
  return lines;
}

Lines FileLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct FoldCase {
  const char* label;
  const char* lines;
  Lines folded;
};

TEST(TraceFolder, FoldsRepeatedGroupsExactly) {
  const std::vector<FoldCase> cases = {
      {"nothing repeats", "A B C D", {"A", "B", "C", "D"}},
      {"one line again and again", "A A A A A", {"A", "A", Repeat(1, 3)}},
      {"a group of two", "A B A B A B A B", {"A", "B", "A", "B", Repeat(2, 2)}},
      {"two copies only: nothing to fold", "A B A B C", {"A", "B", "A", "B", "C"}},
      {"a group broken in its middle",
       "A B C A B C A B C A B X",
       {"A", "B", "C", "A", "B", "C", Repeat(3, 1), "A", "B", "X"}},
      {"the end of the trace flushes a copy under way",
       "A B A B A B A",
       {"A", "B", "A", "B", Repeat(2, 1), "A"}},
      {"repeats inside a repeating group",
       "A A A B A A A B",
       {"A", "A", Repeat(1, 1), "B", "A", "A", Repeat(1, 1), "B"}},
      {"a group that starts inside a repeat",
       "A A A A B A B A B A",
       {"A", "A", Repeat(1, 2), "B", "A", "B", Repeat(2, 1), "A"}},
  };
  for (const FoldCase& c : cases) {
    const Lines lines = Split(c.lines);
    const Lines folded = Fold(lines);
    EXPECT_EQ(folded, c.folded) << c.label;
    EXPECT_EQ(Expand(folded), lines) << c.label;
  }
}

// Many small patterns over three words, so that groups overlap and break each other: whatever
// the folder does, the expansion is the trace.
TEST(TraceFolder, ExpandingGivesBackAnyTrace) {
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
  Lines lines;
  while (lines.size() < 20000) {
    const std::size_t group = 1 + next() % 40;  // some longer than the longest folded group
    const std::size_t copies = 1 + next() % 6;
    Lines words;
    for (std::size_t i = 0; i < group; ++i)
      words.push_back(std::string(1, static_cast<char>('a' + next() % 3)));
    for (std::size_t c = 0; c < copies; ++c) lines.insert(lines.end(), words.begin(), words.end());
    lines.resize(lines.size() - next() % group);  // a copy cut short
  }
  const Lines folded = Fold(lines);
  EXPECT_EQ(Expand(folded), lines);
}

TEST(TraceFolder, AGroupLongerThanTheLongestIsWrittenOut) {
  Lines lines;
  for (int copy = 0; copy < 3; ++copy) {
    for (std::size_t i = 0; i <= TraceFolder::kLongestGroup; ++i)
      lines.push_back(std::to_string(i));
  }
  EXPECT_EQ(Fold(lines), lines);
}

// A wheel turned a hundred thousand times on a traced node: a few dozen lines, which expand to the
// three operations of each step.
TEST_F(NodeTest, TheTraceOfAWheelTurningIsAFewLines) {
  const auto file = dir_.path() / "trace.jsonl";
  constexpr int kSteps = 100'001;
  {
    TraceWriter trace(file);
    Node& node = MakeNode({"Sysop", 100, 0, 0, "2026-12-22"}, nullptr, &trace);
    for (int step = 1; step <= kSteps; ++step) SpinWheel(node, step, 16, 1, 0x0F);
    node_.reset();
  }
  const Lines folded = FileLines(Read(file));
  EXPECT_LT(folded.size(), 40u);
  const Lines expanded = Expand(folded);
  ASSERT_EQ(expanded.size(), 3u * kSteps);
  const char* frames[] = {"-", "\\\\", "|", "/"};
  for (int step = 1; step <= kSteps; step += 9'973) {
    const std::size_t at = 3 * static_cast<std::size_t>(step - 1);
    EXPECT_EQ(expanded[at], "{\"op\":\"HostGotoXY\",\"args\":[16,1],\"result\":null}");
    EXPECT_EQ(expanded[at + 1], "{\"op\":\"HostSetColor\",\"args\":[15],\"result\":null}");
    EXPECT_EQ(expanded[at + 2], std::string("{\"op\":\"HostPrint\",\"args\":[\"") +
                                    frames[step % 4] + "\"],\"result\":null}");
  }
}

}  // namespace
}  // namespace kestovar::board::testing
