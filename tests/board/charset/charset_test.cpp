/*
 * Checks the conversions between the PC character set, Unicode and UTF-8, together with the
 * quoting and text helpers that rest on the same byte rules. One group of tests goes from byte to
 * glyph to UTF-8 and back, another holds the UTF-8 encoder, the whole-text decoder and the
 * single-step decoder to fixed byte sequences. The larger cases are tables of rows run in one
 * loop, with the row's label or value in the failure message. The tests share no state and need no
 * order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "board/charset/cp437.h"
#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/charset/utf8.h"

namespace kestovar::board {
namespace {

TEST(Cp437, EveryByteRoundTripsThroughItsGlyphAndUtf8) {
  std::set<char32_t> seen;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    const char32_t glyph = Cp437ToUnicode(byte);
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << value << " is not unique";
    EXPECT_EQ(UnicodeToCp437(glyph), byte) << value;
    std::string utf8;
    AppendUtf8(utf8, glyph);
    const auto decoded = DecodeUtf8(utf8);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(decoded.has_value()) << value;
    EXPECT_EQ(*decoded, std::u32string(1, glyph)) << value;
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Row {
    std::uint8_t byte;
    char32_t glyph;
  };
  // The round trip above would also pass with two glyphs swapped, so these rows pin single bytes
  // to fixed code points.
  const Row rows[] = {
      {0x01, 0x263A}, {0x02, 0x263B}, {0x03, 0x2665}, {0x0D, 0x266A}, {0x1B, 0x2190},
      {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302},
      {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500},
      {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF9, 0x2219},
      {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Row& row : rows) EXPECT_EQ(Cp437ToUnicode(row.byte), row.glyph) << int{row.byte};
}

TEST(Cp437, ControlCodePointsMapToThemselvesAndUnmappedOnesToNothing) {
  // Byte 0x01 has the glyph U+263A, yet U+0001 also converts to byte 0x01: the way back accepts
  // two code points for one byte.
  for (char32_t control = 0; control < 0x20; ++control) {
    EXPECT_EQ(UnicodeToCp437(control), static_cast<std::uint8_t>(control));
  }
  EXPECT_EQ(UnicodeToCp437(0x7F), 0x7F);
  for (const char32_t unmapped : {0x00C0u, 0x20ACu, 0x4E2Du, 0x1F600u, 0xFFFDu}) {
    EXPECT_FALSE(UnicodeToCp437(unmapped).has_value())
        << std::hex << static_cast<std::uint32_t>(unmapped);
  }
}

TEST(Utf8, EncodesEachLengthAndReplacesWhatCannotBeEncoded) {
  struct Row {
    char32_t code_point;
    std::string bytes;
  };
  // The rows sit on the edges of each length: U+7FF is the last in two bytes, U+800 the first in
  // three. The last two cannot be encoded and come out as U+FFFD.
  const Row rows[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},    // surrogate
      {0x110000, "\xEF\xBF\xBD"},  // past the last code point
  };
  for (const Row& row : rows) {
    std::string out;
    AppendUtf8(out, row.code_point);
    EXPECT_EQ(out, row.bytes) << std::hex << static_cast<std::uint32_t>(row.code_point);
  }
}

TEST(Utf8, ValidationRejectsMalformedText) {
  struct Row {
    const char* label;
    std::string bytes;
    bool valid;
  };
  // The overlong rows spell U+002F, which fits one byte, or U+007F in too many bytes; F4 90 80 80
  // would be 0x110000, one past the last code point.
  const Row rows[] = {
      {"empty", "", true},
      {"ascii", "hello", true},
      {"mixed", "a\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80z", true},
      {"lone continuation", "\x80", false},
      {"overlong two-byte", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"truncated at end", "ab\xE2\x95", false},
      {"truncated before ASCII", "\xE2\x95x", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsValidUtf8(row.bytes), row.valid) << row.label;
    EXPECT_EQ(DecodeUtf8(row.bytes).has_value(), row.valid) << row.label;
  }
}

TEST(Utf8, StepTellsIncompleteFromInvalid) {
  using Status = Utf8Step::Status;
  // E2 announces three bytes, so one or two fitting bytes may still become a character when more
  // input arrives.
  EXPECT_EQ(DecodeUtf8Step("\xE2").status, Status::kIncomplete);
  EXPECT_EQ(DecodeUtf8Step("\xE2\x95").status, Status::kIncomplete);
  EXPECT_EQ(DecodeUtf8Step("\xF0\x9F\x98").status, Status::kIncomplete);
  const Utf8Step ok = DecodeUtf8Step("\xE2\x95\x94rest");
  EXPECT_EQ(ok.status, Status::kOk);
  EXPECT_EQ(ok.code_point, 0x2554u);
  EXPECT_EQ(ok.length, 3u);
  const Utf8Step bad = DecodeUtf8Step("\xE2x");
  EXPECT_EQ(bad.status, Status::kInvalid);
  EXPECT_EQ(bad.length, 1u);  // the next byte may start a character of its own
  EXPECT_EQ(DecodeUtf8Step("\xFF").status, Status::kInvalid);
}

TEST(QuotedForTerminal, ControlBytesAndBrokenUtf8AreWrittenAsHex) {
  struct Row {
    const char* label;
    std::string text;
    std::string quoted;
  };
  // The c1 literal is split because a hex escape takes in each hex digit that follows, so the b
  // would join \x9b. The NUL row passes a length, as the text would otherwise end at the zero.
  const Row rows[] = {
      {"plain", "Nodes", "Nodes"},
      {"utf-8 kept", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"osc title", "\x1b]0;owned\x07key", "\\x1b]0;owned\\x07key"},
      {"clear screen", "\x1b[2J", "\\x1b[2J"},
      {"c1 in utf-8",
       "a\xc2\x9b"
       "b",
       "a\\xc2\\x9bb"},
      {"lone high byte", "\xff", "\\xff"},
      {"del and nul", std::string("\x7f\0", 2), "\\x7f\\x00"},
      {"backslash doubled", "C:\\X", "C:\\\\X"},
  };
  for (const Row& row : rows) EXPECT_EQ(QuotedForTerminal(row.text), row.quoted) << row.label;
}

TEST(TextHelpers, PcTextToUtf8AndBack) {
  // Unlike Cp437ToUnicode, this keeps 0x01 and 0x7F as they are instead of giving U+263A and
  // U+2302.
  EXPECT_EQ(Cp437ToUtf8("A\x01\x7F\xDB\xE1"), "A\x01\x7F\u2588\u00DF") << "ASCII stays itself";
  EXPECT_EQ(Utf8ToCp437("A\u2588\u00DF\u20AC"), std::optional<std::string>("A\xDB\xE1?"));
  EXPECT_EQ(Utf8ToCp437("\u20AC", '_'), std::optional<std::string>("_"));
  EXPECT_EQ(Utf8ToCp437("\xDB"), std::nullopt) << "not UTF-8";
}

TEST(TextHelpers, CaseAndBlanks) {
  EXPECT_TRUE(EqualsNoCase("Kestovar", "kESTOVAR"));
  EXPECT_FALSE(EqualsNoCase("Kestovar", "Kestova"));
  EXPECT_FALSE(EqualsNoCase("\xC7", "\x87")) << "only ASCII letters fold";
  EXPECT_TRUE(StartsWithNoCase("XTERM-256color", "xterm"));
  EXPECT_FALSE(StartsWithNoCase("xt", "xterm"));
  EXPECT_EQ(Trim(" \t a b \t"), "a b");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(Trim("\r x \r", " \r"), "x");
  EXPECT_EQ(TrimEnd("  a  "), "  a");
}

}  // namespace
}  // namespace kestovar::board
