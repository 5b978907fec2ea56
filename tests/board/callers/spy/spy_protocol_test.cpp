// The spy's header: one bounded, versioned text line, and nothing else.
#include "board/callers/spy/spy_protocol.h"

#include <gtest/gtest.h>

namespace kestovar::board {
namespace {

using Charset = ScreenChannel::Charset;

// Each terminal goes through SpyHeaderLine and back through ParseSpyHeader, with the smallest
// side, 1, and the largest, kSpyLargestSide, among them.
TEST(SpyHeader, TheHeaderMadeIsTheHeaderRead) {
  for (const SpyTerminal terminal :
       {SpyTerminal{80, 25, Charset::kUtf8}, SpyTerminal{132, 50, Charset::kCp437},
        SpyTerminal{1, kSpyLargestSide, Charset::kUtf8}}) {
    std::string error;
    const auto read = ParseSpyHeader(SpyHeaderLine(terminal), error);
    ASSERT_TRUE(read) << SpyHeaderLine(terminal) << error;
    EXPECT_EQ(read->columns, terminal.columns);
    EXPECT_EQ(read->rows, terminal.rows);
    EXPECT_EQ(read->charset, terminal.charset);
  }
  // The exact text is pinned here because the round trip alone would still pass if writer and
  // reader changed in the same way.
  EXPECT_EQ(SpyHeaderLine({80, 25, Charset::kCp437}), "KESTOVAR-SPY 1 80x25 cp437\n");
}

// The reason is checked as well as the refusal, so each line must fail at the part that is wrong
// in it.
TEST(SpyHeader, AnythingElseIsRefusedWithWhy) {
  struct Case {
    const char* label;
    std::string line;
    const char* why;
  };
  // Words are split at single blanks, so two blanks leave an empty version, and the CR of a CR LF
  // end becomes part of the character set. The line with a NUL gives its length, 20 + 1 + 6 = 27,
  // because a string made from the bare literal would stop at the NUL; the NUL does not separate
  // words, so the size is what fails.
  const Case cases[] = {
      {"no line end", "KESTOVAR-SPY 1 80x25 utf-8", "not one line"},
      {"another protocol", "GET / HTTP/1.0\n", "not a spy's header"},
      {"the name in another case", "kestovar-spy 1 80x25 utf-8\n", "not a spy's header"},
      {"another version", "KESTOVAR-SPY 2 80x25 utf-8\n", "a version"},
      {"a version with a leading zero", "KESTOVAR-SPY 01 80x25 utf-8\n", "a version"},
      {"two blanks", "KESTOVAR-SPY  1 80x25 utf-8\n", "a version"},
      {"no rows", "KESTOVAR-SPY 1 80x utf-8\n", "no terminal size"},
      {"zero rows", "KESTOVAR-SPY 1 80x0 utf-8\n", "no terminal size"},
      {"a side too large", "KESTOVAR-SPY 1 1001x25 utf-8\n", "no terminal size"},
      {"a sign", "KESTOVAR-SPY 1 +80x25 utf-8\n", "no terminal size"},
      {"a leading zero", "KESTOVAR-SPY 1 080x25 utf-8\n", "no terminal size"},
      {"an unknown charset", "KESTOVAR-SPY 1 80x25 latin1\n", "no character set"},
      {"a charset in upper case", "KESTOVAR-SPY 1 80x25 UTF-8\n", "no character set"},
      {"more words", "KESTOVAR-SPY 1 80x25 utf-8 more\n", "no character set"},
      {"a CR LF end", "KESTOVAR-SPY 1 80x25 utf-8\r\n", "no character set"},
      {"too long", "KESTOVAR-SPY 1 80x25 utf-8" + std::string(40, ' ') + "\n", "longer than"},
      {"a NUL inside", std::string("KESTOVAR-SPY 1 80x25\0utf-8\n", 27), "no terminal size"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseSpyHeader(c.line, error)) << c.label;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.label << ": " << error;
  }
}

// ParseSpySize gets the size text alone, without the W that begins a size record on the
// connection.
TEST(SpyHeader, ASizeRecordIsReadAsTheHeadersSize) {
  EXPECT_EQ(ParseSpySize("100x40"), (std::pair{100, 40}));
  EXPECT_EQ(ParseSpySize(SpySizeText(kSpyLargestSide, 1)), (std::pair{kSpyLargestSide, 1}));
  // The whole text must be the size: a second x, an upper-case X, a sign or a blank at the end is
  // refused rather than skipped.
  for (const char* bad : {"", "x", "80", "80x", "x25", "80x25x", "80X25", "-1x25", "80x25 "}) {
    EXPECT_FALSE(ParseSpySize(bad)) << bad;
  }
}

}  // namespace
}  // namespace kestovar::board
