/*
 * Types into a split chat screen one byte at a time and reads the result back from the screen
 * model. The caller's text starts on row 2 and the sysop's on row 14, each below a title row, and
 * the tests mix keys of both sides to show that neither half disturbs the other.
 */
#include "board/chat/chat_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kestovar::board {
namespace {

constexpr int kCallerTop = 2;
constexpr int kSysopTop = 14;

std::string Row(const ScreenModel& screen, int row) {
  std::string text = screen.RowText(row);
  // On a blank row the search gives npos, and adding 1 wraps it to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void Type(ChatScreen& chat, bool caller, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    caller ? chat.CallerTyped(byte) : chat.SysopTyped(byte);
  }
}

TEST(ChatScreen, EachSideTypesInItsOwnHalfWhateverTheOtherDoes) {
  ScreenModel screen;
  screen.Write("the caller menu was here");
  ChatScreen chat(screen, "Ann", 3);
  EXPECT_EQ(Row(screen, 1), " Node 3: Ann chats with the sysop");
  EXPECT_EQ(Row(screen, 13), " The sysop");
  Type(chat, true, "hel");
  Type(chat, false, "Hi Ann\r");
  Type(chat, true, "lo\rsecond");
  Type(chat, false, "yes");
  EXPECT_EQ(Row(screen, kCallerTop), " hello");
  EXPECT_EQ(Row(screen, kCallerTop + 1), " second");
  EXPECT_EQ(Row(screen, kSysopTop), " Hi Ann");
  EXPECT_EQ(Row(screen, kSysopTop + 1), " yes");
  // The cursor stands where the last key went.
  EXPECT_EQ(screen.row(), kSysopTop + 1);
  // The text " yes" fills columns 1 to 4, so the cursor waits in column 5.
  EXPECT_EQ(screen.column(), 5);
  EXPECT_EQ(screen.RowText(3).find("menu"), std::string::npos);
}

TEST(ChatScreen, BackspaceWrapAndAFullHalfScrollingAlone) {
  ScreenModel screen;
  ChatScreen chat(screen, "Ann", 1);
  Type(chat, false, "ok");
  Type(chat, true,
       "abcx\x08\x7f"
       "d");
  EXPECT_EQ(Row(screen, kCallerTop), " abd");
  // A blank takes column 1, so 79 of the 85 letters fit and 6 wrap to the next row.
  Type(chat, true, "\r" + std::string(85, 'w'));
  EXPECT_EQ(Row(screen, kCallerTop + 1), " " + std::string(79, 'w'));
  EXPECT_EQ(Row(screen, kCallerTop + 2), " wwwwww");
  // The text already fills three rows, so kHalfRows - 1 more make two too many: the half scrolls
  // by two and the six letters reach its top.
  for (int line = 1; line < ChatScreen::kHalfRows; ++line) Type(chat, true, "\rline");
  EXPECT_EQ(Row(screen, kCallerTop), " wwwwww");
  EXPECT_EQ(Row(screen, kCallerTop + ChatScreen::kHalfRows - 1), " line");
  EXPECT_EQ(Row(screen, 13), " The sysop");
  EXPECT_EQ(Row(screen, kSysopTop), " ok");
}

TEST(ChatScreen, TheCallersCursorAndFunctionKeysAreDroppedWhole) {
  ScreenModel screen;
  ChatScreen chat(screen, "Ann", 1);
  Type(chat, true,
       "a\x1b[D\x1bOR\x1b[1;5Cb\x1b"
       "xc\x01");
  EXPECT_EQ(Row(screen, kCallerTop), " abc");
}

}  // namespace
}  // namespace kestovar::board
