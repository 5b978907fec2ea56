/*
 * Feeds keys from both sides to a chat that only appends to the caller's terminal, and compares
 * all the printed bytes at once.
 */
#include "board/chat/teletype_chat.h"

#include <gtest/gtest.h>

namespace kestovar::board {
namespace {

// Each side's bytes as the caller's terminal prints them, given in turns: who typed, what.
std::string Printed(TeletypeChat& chat, std::initializer_list<std::pair<char, std::string>> turns) {
  std::string out;
  for (const auto& [who, typed] : turns) {
    for (const char byte : typed) {
      out += who == 'c' ? chat.CallerTyped(static_cast<std::uint8_t>(byte))
                        : chat.SysopTyped(static_cast<std::uint8_t>(byte));
    }
  }
  return out;
}

TEST(TeletypeChat, EachLineNamesWhoTypesItAndAnotherSideStartsANewOne) {
  TeletypeChat chat("Ann");
  // The CR LF after "bye" ends one line, not two, while a lone Return on a fresh line still prints
  // the name and leaves an empty line.
  EXPECT_EQ(Printed(chat, {{'c', "hi"}, {'s', "hello"}, {'c', "bye\r\n"}, {'s', "\rok"}}),
            "Ann: hi\nSysop: hello\nAnn: bye\nSysop: \nSysop: ok");
}

TEST(TeletypeChat, BackspaceTakesBackOnlyTheOpenLinesOwnCharacters) {
  TeletypeChat chat("Ann");
  // Two letters are typed and three erased, so the third erase prints nothing; the caller's last
  // one does nothing either, because the open line is now the sysop's.
  EXPECT_EQ(Printed(chat, {{'c', "ab\b\x7f\x7f"}, {'s', "x"}, {'c', "\b"}}),
            "Ann: ab\b \b\b \b\nSysop: x");
}

TEST(TeletypeChat, TheCallersEscapeSequencesAndControlBytesAreLeftOut) {
  TeletypeChat chat("Ann");
  EXPECT_EQ(Printed(chat, {{'c',
                            "\x1b[A\x1bOP\x1b[15~\x1bxa\x01\x07"
                            "b"}}),
            "Ann: ab");
}

}  // namespace
}  // namespace kestovar::board
