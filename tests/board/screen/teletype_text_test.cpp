/*
 * Checks what a teletype rendering sends for the text a board prints: escape sequences drop out,
 * line feeds gain a carriage return, and PC glyphs go out in the chosen charset. A table of inputs
 * covers whole prints and sequences cut between Print calls, which works because the object keeps
 * an unfinished sequence from one call to the next. A second test cuts a menu at each offset and
 * expects the uncut result.
 */
#include "board/screen/teletype_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestovar::board {
namespace {

using Charset = TerminalRenderer::Charset;

TEST(TeletypeText, PrintsTheTextAloneLineByLine) {
  struct Row {
    const char* label;
    std::vector<std::string> printed;  // one Print call each
    Charset charset;
    std::string sent;
  };
  // A CR in the input passes through and the LF still brings its own, so "Next\r\n" is sent as
  // "Next\r\r\n". The "save cursor" text is broken after \x1b because a hex escape would otherwise
  // take the 7 as a further digit.
  const Row rows[] = {
      {"lines end in CR LF", {"Name\nNext\r\n"}, Charset::kCp437, "Name\r\nNext\r\r\n"},
      {"a form feed leaves a blank line", {"\fMenu"}, Charset::kCp437, "\r\n\r\nMenu"},
      {"colours and moves left out",
       {"\x1b[1;33mR\x1b[0m  Read\x1b[7;3H\x1b[K!"},
       Charset::kCp437,
       "R  Read!"},
      {"a sequence split across prints",
       {"a\x1b", "[1;3", "3mb\x1b[", "Kc"},
       Charset::kCp437,
       "abc"},
      {"a title to its BEL", {"\x1b]2;title\x07x"}, Charset::kCp437, "x"},
      {"a string to ESC backslash", {"\x1b]0;t\x1b\\y"}, Charset::kCp437, "y"},
      {"save cursor and a charset choice",
       {"\x1b"
        "7x\x1b(By"},
       Charset::kCp437,
       "xy"},
      {"CAN abandons a sequence", {"\x1b[1\x18z"}, Charset::kCp437, "z"},
      {"what a teletype acts on", {"\a\b\tx"}, Charset::kCp437, "\a\b\tx"},
      {"PC glyphs as PC bytes, controls as ?", {"\xC4\x01\x7F"}, Charset::kCp437, "\xC4??"},
      {"PC glyphs in UTF-8", {"\xC4\x01"}, Charset::kUtf8, "\xE2\x94\x80\xE2\x98\xBA"},
      {"NUL shows nothing", {std::string("a\0b", 3)}, Charset::kCp437, "ab"},
  };
  for (const Row& row : rows) {
    TeletypeText teletype(row.charset);
    std::string sent;
    for (const auto& piece : row.printed) sent += teletype.Print(piece);
    EXPECT_EQ(sent, row.sent) << row.label;
    EXPECT_EQ(sent.find('\x1b'), std::string::npos) << row.label;
  }
}

// A caller menu as the board prints it, split at every offset: the same text comes out.
TEST(TeletypeText, ASplitAnywhereChangesNothing) {
  const std::string printed =
      "\f\x1b[1;37;44m Board \x1b[0m\n\n  \x1b[1;33mR\x1b[0m  Read\x1b]2;t\x07\x1b[7;3H\xC4\n";
  const std::string whole = TeletypeText(Charset::kUtf8).Print(printed);
  // The bound is inclusive, so the first and last rounds also hand Print an empty string.
  for (std::size_t split = 0; split <= printed.size(); ++split) {
    TeletypeText teletype(Charset::kUtf8);
    std::string sent = teletype.Print(printed.substr(0, split));
    sent += teletype.Print(printed.substr(split));
    EXPECT_EQ(sent, whole) << "split at " << split;
  }
}

}  // namespace
}  // namespace kestovar::board
