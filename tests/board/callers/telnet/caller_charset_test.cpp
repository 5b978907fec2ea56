/*
 * Checks which character set is chosen for a caller from three facts, taken in order: the user's
 * own setting, the result of the probe, and the name of the terminal type. Each row fills in the
 * facts it needs, leaves the others empty, and names the set expected.
 */
#include "board/callers/telnet/caller_charset.h"

#include <gtest/gtest.h>

namespace kestovar::board {
namespace {

constexpr auto kUtf8 = CallerCharset::kUtf8;
constexpr auto kPc = CallerCharset::kPcBytes;

TEST(CallerCharset, UserSettingThenProbeThenTerminalType) {
  struct Row {
    const char* label;
    TerminalFacts facts;
    CallerCharset expected;
  };
  // A probe that came back false settles nothing: with the type xterm the answer is still UTF-8. A
  // true one wins even over syncterm. Case is ignored in names, and linux counts only as the whole
  // name.
  const Row rows[] = {
      {"xterm-256color", {{}, {}, "XTERM-256COLOR"}, kUtf8},
      {"linux", {{}, {}, "linux"}, kUtf8},
      {"linux with a suffix is not linux", {{}, {}, "linuxish"}, kPc},
      {"screen.xterm", {{}, {}, "screen.xterm-256color"}, kUtf8},
      {"tmux", {{}, {}, "tmux-256color"}, kUtf8},
      {"rxvt-unicode", {{}, {}, "rxvt-unicode"}, kUtf8},
      {"konsole", {{}, {}, "Konsole"}, kUtf8},
      {"gnome", {{}, {}, "gnome"}, kUtf8},
      {"syncterm", {{}, {}, "syncterm"}, kPc},
      {"ansi-bbs", {{}, {}, "ANSI-BBS"}, kPc},
      {"pcansi", {{}, {}, "pcansi"}, kPc},
      {"avatar", {{}, {}, "avatar"}, kPc},
      {"unknown type", {{}, {}, "vt100"}, kPc},
      {"no type at all", {{}, {}, {}}, kPc},
      {"probe found utf-8 on a bbs type", {{}, true, "syncterm"}, kUtf8},
      {"probe found none on xterm", {{}, false, "xterm"}, kUtf8},
      {"user setting wins over the probe", {kPc, true, "xterm"}, kPc},
      {"user setting wins over the type", {kUtf8, {}, "ansi"}, kUtf8},
  };
  for (const Row& row : rows) EXPECT_EQ(ChooseCallerCharset(row.facts), row.expected) << row.label;
}

}  // namespace
}  // namespace kestovar::board
