// Colour-coded output and the two fixed prompts, checked against the host calls they make.
#include "console/colour_print.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_host.h"

namespace {

using kestovar::ClearDisplay;
using kestovar::PressEnter;
using kestovar::PrintColored;
using kestovar::testing::Escaped;
using kestovar::testing::TestHost;
using Lines = std::vector<std::string>;

// The record lines of the calls one piece of output makes.
Lines Color(unsigned attribute) {
  char line[32];
  // Two upper-case hex digits with a leading zero, as in the host's record: 7 becomes
  // "HostSetColor(0x07)".
  std::snprintf(line, sizeof line, "HostSetColor(0x%02X)", attribute);
  return {line};
}
Lines Put(std::string_view characters) {
  Lines lines;
  // One record per byte, since plain text reaches the host a character at a time: "Hi" makes two
  // lines. The view of length 1 is needed because a single char has no terminator.
  for (const char c : characters) {
    lines.push_back("HostPutChar(\"" + Escaped(std::string_view(&c, 1)) + "\")");
  }
  return lines;
}
// Unlike Put, this takes text that is already escaped and makes a single record, so a form feed is
// passed as "\\f".
Lines Print(std::string_view escaped) {
  return {"HostPrint(\"" + std::string(escaped) + "\")"};
}
// A wait for Enter and its echo.
Lines WaitEnter() {
  return {"HostWaitKeys(\"\\r\") -> 0x0D", "HostPutChar(\"\\r\")"};
}

// Joins the pieces in call order, so a comparison also fails when the right calls come in the
// wrong order.
Lines Expect(std::initializer_list<Lines> pieces) {
  Lines all;
  for (const Lines& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// The text in a heap block of exactly its own size, with no terminator behind it, so that a
// read past its end is caught by the address sanitizer.
class ExactText {
 public:
  explicit ExactText(std::string_view text) : bytes_(text.begin(), text.end()) {}
  // Points into bytes_, so the object must outlive every use of the view.
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }

 private:
  std::vector<char> bytes_;
};

Lines Record(std::string_view text) {
  // A fresh host for each text keeps calls from an earlier row out of the record.
  TestHost host;
  const ExactText exact(text);
  PrintColored(host, exact.view());
  return host.calls();
}

struct PrintRow {
  const char* label;
  // A std::string so that a row can hold a zero byte. Such rows need the s suffix; a plain literal
  // would end at the zero and never hold the bytes behind it.
  std::string text;
  Lines expected;
};

// The start state before any valid digit is background 0, foreground 7.
std::vector<PrintRow> PrintRows() {
  using namespace std::string_literals;
  // Each @ code sets the colour once, even if it changes nothing or is cut off. The two digits of
  // @X act separately: after 1E, "0f" sets background 0 and keeps foreground E because lower-case
  // f is invalid, giving 0E, while "g3" keeps background 1 and gives 13. Bytes read while matching
  // a code are consumed even when the match fails, so "@CLS!ab" prints only "ab". A wait code
  // right behind another is printed as a character; a plain byte in between makes it wait again.
  return {
      {"empty text prints nothing and sets no colour", "", {}},
      {"plain bytes pass through, line feed and block graphics included", "a\n\xDB",
       Put("a\n\xDB")},
      {"colour code 1E then Hi", "@X1EHi", Expect({Color(0x1E), Put("Hi")})},
      {"lower-case digit keeps its half, four bytes consumed", "@X1E@X0fAB",
       Expect({Color(0x1E), Color(0x0E), Put("AB")})},
      {"invalid background digit keeps its half", "@X1E@Xg3!",
       Expect({Color(0x1E), Color(0x13), Put("!")})},
      {"lower-case x: @ and x consumed, 0F printed", "@X1E@x0F",
       Expect({Color(0x1E), Color(0x1E), Put("0F")})},
      {"@ between letters swallows the letter behind it", "ab@cd",
       Expect({Put("ab"), Color(0x07), Put("d")})},
      {"@@ consumes both, the rest is text", "@@X1E", Expect({Color(0x07), Put("X1E")})},
      {"clear-screen code: one form feed, colour set again", "@X1E@CLS@x",
       Expect({Color(0x1E), Print("\\f"), Color(0x1E), Put("x")})},
      {"C L S and another byte: five consumed, no clear", "@CLS!ab",
       Expect({Color(0x07), Put("ab")})},
      {"C L and a byte other than S: four consumed", "@CLxyz", Expect({Color(0x07), Put("yz")})},
      {"C and a byte other than L: three consumed", "@Cab", Expect({Color(0x07), Put("b")})},
      {"C L S at the very end: colour set, nothing printed", "@CLS", Color(0x07)},
      {"C L at the very end", "@CL", Color(0x07)},
      {"@ as the last byte", "ab@", Expect({Put("ab"), Color(0x07)})},
      {"@X at the very end", "@X", Color(0x07)},
      {"@X and digit 5 at the end: background 5, foreground kept", "@X1E@X5",
       Expect({Color(0x1E), Color(0x5E)})},
      {"@X and digit 5 at the end from the start state", "@X5", Color(0x57)},
      {"colour code with a stray @ as its second digit", "@X1@z", Expect({Color(0x17), Put("z")})},
      {"wait code, colour 0F and text", "\x01@X0FHi",
       Expect({WaitEnter(), Color(0x0F), Put("Hi")})},
      {"two wait codes: one wait, then 01h printed", "\x01\x01z",
       Expect({WaitEnter(), Put("\x01z")})},
      {"wait code as the last byte", "ab\x01", Expect({Put("ab"), WaitEnter()})},
      {"wait code again after a plain byte", "\x01z\x01",
       Expect({WaitEnter(), Put("z"), WaitEnter()})},
      {"text ends at its first zero byte", "ab\0@X1Ecd"s, Put("ab")},
      {"zero byte consumed as the byte after @", "@\0zz"s, Color(0x07)},
  };
}

TEST(PrintColored, CallRecordForEachKindOfCode) {
  for (const PrintRow& row : PrintRows()) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Record(row.text), row.expected);
  }
}

TEST(PrintColored, ColourStateDoesNotCarryOverToTheNextCall) {
  TestHost host;
  PrintColored(host, "@X1E");
  // Clearing the screen sets the colour again, which shows the state in use: 07, the start state,
  // and not the 1E left by the call before.
  PrintColored(host, "@CLS@");
  EXPECT_EQ(host.calls(), Expect({Color(0x1E), Print("\\f"), Color(0x07)}));
}

// Cutting a text anywhere reads nothing behind the cut, and what it prints is the start of what
// the whole text prints.
TEST(PrintColored, EveryPrefixPrintsAPrefixOfTheWholeOutput) {
  // Holds complete, broken and cut-off codes, so that the cuts below fall inside each kind.
  // "@CLd", "@x", "@X5!" and "@Ce" print nothing themselves, which leaves the "0F" behind "@x" as
  // text.
  const std::string whole = "A@X1Eb\x01@CLS@c@CLd@x0F@X5!\x01\x01@Ce@";
  TestHost full_host;
  PrintColored(full_host, whole);
  const std::string full = full_host.Printed();
  // Stops the test on a mismatch, since the prefixes are measured against this output.
  ASSERT_EQ(full,
            "A"
            "b"
            "\r"
            "\f"
            "c"
            "0F"
            "\r"
            "\x01");
  // Runs from the empty text up to and including the whole one. Cut after 11 bytes, the text ends
  // in "@CLS" without its closing @, so it prints "A", "b" and the echoed Enter but no form feed.
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    TestHost host;
    const ExactText exact(std::string_view(whole).substr(0, length));
    PrintColored(host, exact.view());
    // If a prefix printed more than the whole text, substr would stop at the end of `full` and the
    // comparison would fail.
    EXPECT_EQ(full.substr(0, host.Printed().size()), host.Printed());
  }
}

TEST(PressEnter, PromptThenWaitForEnterEchoed) {
  TestHost host;
  // Two other keys come before Enter. The expected record has a single wait returning 0D and one
  // echo, so neither key may leave a trace.
  host.Remote("x\x1b\r");
  PressEnter(host);
  EXPECT_EQ(host.calls(), Expect({Color(0x07), Print("Press ["), Color(0x0F), Print("ENTER"),
                                  Color(0x07), Print("] to continue."), WaitEnter()}));
}

TEST(ClearDisplay, PrintsOneFormFeed) {
  TestHost host;
  ClearDisplay(host);
  // No colour call goes with it, unlike the clear-screen code in PrintColored.
  EXPECT_EQ(host.calls(), Print("\\f"));
}

}  // namespace
