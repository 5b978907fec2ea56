// A typed line: the editing keys as terminals send them, whole however their bytes arrive, and
// what the screen is shown of the line.
#include "board/node/line_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace kestovar::board {
namespace {

// Bytes typed with a pause before some: a '|' in the script is a pause longer than the escape
// wait (the bytes after it come too late to join a sequence).
struct Typist {
  std::deque<char> bytes;
  std::string echoed;

  explicit Typist(std::string_view script) : bytes(script.begin(), script.end()) {}

  std::string Edit(int max_length = 20, bool digits = false) {
    return EditLine([this](std::string_view text) { echoed += text; }, max_length, digits,
                    [this] { return Next(); },
                    [this](std::chrono::milliseconds) -> std::optional<std::uint8_t> {
                      if (bytes.empty() || bytes.front() == '|') return std::nullopt;
                      return Next();
                    });
  }
  std::uint8_t Next() {
    while (bytes.front() == '|') bytes.pop_front();
    const auto byte = static_cast<std::uint8_t>(bytes.front());
    bytes.pop_front();
    return byte;
  }
};

// What a terminal shows of the echo on one line: printed text and backspaces.
std::string Shown(const std::string& echoed) {
  std::string line;
  std::size_t at = 0;
  for (const char c : echoed) {
    if (c == '\b') {
      if (at > 0) --at;
      continue;
    }
    if (at == line.size())
      line.push_back(c);
    else
      line[at] = c;
    ++at;
  }
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(LineEditor, EditingKeysMoveAndEraseAndNoSequenceLandsInTheLine) {
  const struct {
    const char* label;
    const char* script;
    const char* line;
  } cases[] = {
      {"plain", "ABOUT.TXT\r", "ABOUT.TXT"},
      {"backspace and DEL byte",
       "ABX\bC\x7f"
       "D\r",
       "ABD"},
      {"left then insert", "ABOUTTXT\x1b[D\x1b[D\x1b[D.\r", "ABOUT.TXT"},
      {"home, end, right", "BC\x1b[HA\x1bOF!\x1b[1~\x1b[C-\r", "A-BC!"},
      {"delete key", "ABC\x1b[H\x1b[3~\r", "BC"},
      {"a sequence whose ESC came apart", "AB\x1b|[DC\r", "ACB"},
      {"function keys and Alt keys are dropped whole",
       "A\x1bOR\x1b[15~\x1b"
       "xB\r",
       "AB"},
      {"a lone Escape is dropped", "A\x1b|B\r", "AB"},
      {"an unknown sequence runs to its final byte", "A\x1b[1;5P|B\r", "AB"},
  };
  for (const auto& row : cases) {
    Typist typist(row.script);
    EXPECT_EQ(typist.Edit(), row.line) << row.label;
    EXPECT_EQ(Shown(typist.echoed), row.line) << row.label;
  }
}

TEST(LineEditor, LimitsHoldWhileEditing) {
  Typist digits("1a2\x1b[D9\r");
  EXPECT_EQ(digits.Edit(20, true), "192");
  Typist full("ABC\x1b[HXY\r");
  EXPECT_EQ(full.Edit(4), "XABC");
}

}  // namespace
}  // namespace kestovar::board
