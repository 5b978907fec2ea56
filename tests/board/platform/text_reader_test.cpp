// The text reader against a plain fgets(buffer, 80) run on independently translated text.
#include "board/platform/text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using testing::TempDir;

// DOS text mode, done the simple way: CR LF becomes LF, the first Ctrl-Z ends the text.
std::string TranslateDosText(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1a') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      out += '\n';
      ++i;
      continue;
    }
    out += raw[i];
  }
  return out;
}

// The pieces fgets(buffer, 80) reads from the bytes (lengths from the file position, so that a
// NUL byte in a piece is kept).
std::vector<std::string> FgetsPieces(const TempDir& dir, const std::string& translated) {
  const auto file = dir.Write("reference", translated);
  std::FILE* in = std::fopen(file.c_str(), "rb");
  std::vector<std::string> pieces;
  char buffer[80];
  while (true) {
    const long before = std::ftell(in);
    if (std::fgets(buffer, sizeof buffer, in) == nullptr) break;
    pieces.emplace_back(buffer, static_cast<std::size_t>(std::ftell(in) - before));
  }
  std::fclose(in);
  return pieces;
}

struct ReadBack {
  std::vector<std::string> pieces;
  std::vector<std::uint64_t> tells;  // before each piece, and once more at the end
};

ReadBack ReadAllPieces(pc::TextReader& reader) {
  ReadBack back;
  std::array<char, pc::TextReader::kPieceBuffer> buffer{};
  while (true) {
    back.tells.push_back(reader.Tell());
    const std::size_t length = reader.ReadPiece(buffer);
    if (length == 0) break;
    EXPECT_EQ(buffer[length], '\0');
    back.pieces.emplace_back(buffer.data(), length);
  }
  return back;
}

std::string NextPiece(pc::TextReader& reader) {
  std::array<char, pc::TextReader::kPieceBuffer> buffer{};
  return std::string(buffer.data(), reader.ReadPiece(buffer));
}

// Every line length from 0 to 200, with LF, with CR LF, and with a lone CR inside.
std::string EveryLength(std::string_view ending, bool lone_cr) {
  std::string text;
  for (int length = 0; length <= 200; ++length) {
    std::string line(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
    if (lone_cr && length > 2) line[static_cast<std::size_t>(length) / 2] = '\r';
    text += line;
    text += ending;
  }
  return text;
}

// Lines of awkward lengths with mixed endings, lone CRs, now and then a NUL, a Ctrl-Z somewhere
// (or not) and sometimes no final line break.
std::string RandomText(unsigned seed) {
  std::minstd_rand random(seed);
  const int awkward[] = {0, 1, 77, 78, 79, 80, 81, 157, 158, 159, 160, 161, 237, 238};
  std::string text;
  const int lines = 50 + static_cast<int>(random() % 400);
  for (int i = 0; i < lines; ++i) {
    const int length =
        random() % 2 ? awkward[random() % std::size(awkward)] : static_cast<int>(random() % 201);
    for (int c = 0; c < length; ++c) {
      const auto pick = static_cast<unsigned>(random() % 60);
      text += pick == 0 ? '\r' : pick == 1 ? '\0' : static_cast<char>('A' + pick % 26);
    }
    switch (random() % 4) {
      case 0:
        text += "\n";
        break;
      case 1:
        text += "\r\n";
        break;
      case 2:
        text += "\r\r\n";
        break;
      default:
        text += random() % 2 ? "\r\n" : "\n";
        break;
    }
  }
  if (random() % 3 == 0) text += std::string(1 + random() % 170, 'z');  // no final break
  if (random() % 3 == 0) text += '\r';
  if (random() % 2 == 0) {
    const std::size_t at = random() % (text.size() + 1);
    text.insert(at, random() % 2 ? "\x1a" : "\x1a\r\nafter the end\n");
  }
  return text;
}

class TextReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<pc::TextReader> Open(std::string_view raw, std::size_t block = kTextReadBlock,
                                       CountAheadSettings ahead = {}) {
    return OpenTextReader(dir_.Write("text", raw), block, ahead);
  }

  // Reads `raw` whole and compares with the reference; then checks skipping and seeking against
  // the pieces read.
  void CheckText(const std::string& raw, std::size_t block, const std::string& label) {
    SCOPED_TRACE(label + " block " + std::to_string(block));
    const std::vector<std::string> expected = FgetsPieces(dir_, TranslateDosText(raw));
    auto reader = Open(raw, block);
    ASSERT_NE(reader, nullptr);
    const ReadBack back = ReadAllPieces(*reader);
    ASSERT_EQ(back.pieces, expected);
    CheckSkipping(*reader, back);
  }

  void CheckSkipping(pc::TextReader& reader, const ReadBack& back) {
    const auto total = static_cast<std::int64_t>(back.pieces.size());
    reader.Rewind();
    EXPECT_EQ(reader.SkipPieces(std::numeric_limits<std::int64_t>::max()), total);
    EXPECT_EQ(reader.Tell(), back.tells.back());
    EXPECT_EQ(NextPiece(reader), "");
    // Every start for short texts; for long ones a spread of starts and the last few.
    std::vector<std::int64_t> starts;
    const std::int64_t stride = std::max<std::int64_t>(1, total / 150);
    for (std::int64_t from = 0; from <= total; from += stride) starts.push_back(from);
    for (std::int64_t from = std::max<std::int64_t>(0, total - 5); from <= total; ++from) {
      starts.push_back(from);
    }
    for (const std::int64_t count : {1, 2, 3, 20, 63, 64, 65, 200}) {
      for (const std::int64_t from : starts) {
        reader.Seek(back.tells[static_cast<std::size_t>(from)]);
        const std::int64_t skipped = reader.SkipPieces(count);
        const std::int64_t to = std::min(from + count, total);
        ASSERT_EQ(skipped, to - from) << "from " << from << " count " << count;
        ASSERT_EQ(reader.Tell(), back.tells[static_cast<std::size_t>(to)])
            << "from " << from << " count " << count;
        ASSERT_EQ(NextPiece(reader), to < total ? back.pieces[static_cast<std::size_t>(to)] : "")
            << "from " << from << " count " << count;
      }
    }
  }

  TempDir dir_;
};

TEST_F(TextReaderTest, EveryLineLengthGivesTheFgetsPieces) {
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"LF", EveryLength("\n", false)},
      {"CR LF", EveryLength("\r\n", false)},
      {"lone CR inside", EveryLength("\r\n", true)},
      {"CR CR LF", EveryLength("\r\r\n", false)},
  };
  for (const auto& row : cases) {
    for (const std::size_t block : {std::size_t{256}, std::size_t{263}, kTextReadBlock}) {
      CheckText(row.text, block, row.label);
    }
  }
}

TEST_F(TextReaderTest, RandomTextsGiveTheFgetsPiecesAtEveryBufferSize) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    const std::string text = RandomText(seed);
    for (const std::size_t block : {std::size_t{256}, std::size_t{257}, std::size_t{300},
                                    std::size_t{4096}, kTextReadBlock}) {
      CheckText(text, block, "seed " + std::to_string(seed));
    }
  }
}

TEST_F(TextReaderTest, SmallTexts) {
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"only Ctrl-Z", "\x1a"},
      {"Ctrl-Z at once then text",
       "\x1a"
       "abc\r\n"},
      {"one line no break", "abc"},
      {"lone CR at the end", "abc\r"},
      {"CR before Ctrl-Z", "abc\r\x1a\n"},
      {"CR LF only", "\r\n"},
      {"79 chars then CR LF", std::string(79, 'x') + "\r\n"},
      {"78 chars then CR LF", std::string(78, 'x') + "\r\n"},
      {"78 chars then CR, no LF", std::string(78, 'x') + "\r"},
      {"79 chars then CR, no LF", std::string(79, 'x') + "\rz"},
      {"Ctrl-Z inside a long line", std::string(100, 'x') + "\x1a" + std::string(100, 'y')},
      {"Ctrl-Z right after 79", std::string(79, 'x') + "\x1a"},
      {"one very long line", std::string(100000, 'q')},
      {"a long line with CR LF", std::string(100000, 'q') + "\r\n" + "tail\n"},
  };
  for (const auto& row : cases) {
    for (const std::size_t block : {std::size_t{256}, kTextReadBlock}) {
      CheckText(row.text, block, row.label);
    }
  }
}

// CR LF split across the boundary of the first full read, and of the ones after it.
TEST_F(TextReaderTest, CrLfAcrossTheDefaultReadBoundary) {
  for (std::size_t shift = 0; shift < 4; ++shift) {
    std::string text(kTextReadBlock - 1 - shift, 'a');
    for (std::size_t i = 70; i < text.size(); i += 71) text[i] = '\n';
    text += std::string(shift, 'b') + "\r\n" + std::string(kTextReadBlock, 'c') + "\r\nend";
    const std::vector<std::string> expected = FgetsPieces(dir_, TranslateDosText(text));
    auto reader = Open(text);
    const ReadBack back = ReadAllPieces(*reader);
    ASSERT_EQ(back.pieces, expected) << "shift " << shift;
    reader->Rewind();
    EXPECT_EQ(reader->SkipPieces(std::numeric_limits<std::int64_t>::max()),
              static_cast<std::int64_t>(expected.size()));
  }
}

// Counting ahead on helper threads, with segments small enough to cut the texts in many places
// (inside long lines, at CR LF, around a Ctrl-Z): skips in steps, as the viewer counts, give the
// counts and places of reading on one thread, and reading goes on from there.
TEST_F(TextReaderTest, CountingAheadGivesWhatOneThreadGives) {
  std::vector<std::pair<std::string, std::string>> texts = {
      {"every length, CR LF", EveryLength("\r\n", true)},
      {"a line longer than many segments", "ab\n" + std::string(20000, 'q') + "\r\ntail\n"},
      {"Ctrl-Z at a segment's start", std::string(63, 'x') + "\n\x1a" + "after\n"},
      {"no line break at all", std::string(3000, 'n')},
  };
  for (unsigned seed = 1; seed <= 12; ++seed) {
    texts.emplace_back("seed " + std::to_string(seed), RandomText(seed) + RandomText(seed + 100));
  }
  for (const auto& [label, text] : texts) {
    auto plain = Open(text);
    const ReadBack back = ReadAllPieces(*plain);
    const auto total = static_cast<std::int64_t>(back.pieces.size());
    // The skipping thread counts too while it waits, or leaves it all to the helpers.
    const std::pair<unsigned, bool> counters[] = {{1, true}, {3, true}, {1, false}, {3, false}};
    for (const std::uint64_t segment : {64, 100, 1000, 5000}) {
      for (const auto& [helpers, caller_counts] : counters) {
        SCOPED_TRACE(label + ", segment " + std::to_string(segment) + ", helpers " +
                     std::to_string(helpers) + (caller_counts ? ", caller counts" : ""));
        auto reader = Open(
            text, kTextReadBlock,
            {.segment = segment, .from = 0, .helpers = helpers, .caller_counts = caller_counts});
        for (const std::int64_t step :
             {std::int64_t{1}, std::int64_t{300}, std::numeric_limits<std::int64_t>::max()}) {
          reader->Rewind();
          std::int64_t at = 0;
          for (;;) {
            const std::int64_t got = reader->SkipPieces(step);
            ASSERT_EQ(got, std::min(step, total - at)) << "step " << step << " at " << at;
            at += got;
            ASSERT_EQ(reader->Tell(), back.tells[static_cast<std::size_t>(at)]) << "step " << step;
            if (got < step) break;
          }
        }
        reader->Rewind();
        const std::int64_t middle = total / 2;
        ASSERT_EQ(reader->SkipPieces(middle), middle);
        EXPECT_EQ(NextPiece(*reader),
                  middle < total ? back.pieces[static_cast<std::size_t>(middle)] : "");
      }
    }
  }
}

// A segment of empty lines has more pieces than it keeps marks for: places found from the
// thinned marks are still exact.
TEST_F(TextReaderTest, CountingAheadOverManyShortLinesFindsEveryPlace) {
  const std::int64_t lines = 3 * 1024 * 64 + 5;  // two thinnings of the marks
  auto reader = Open(std::string(static_cast<std::size_t>(lines), '\n'), kTextReadBlock,
                     {.segment = 1 << 20, .from = 0, .helpers = 2});
  for (std::int64_t at = 0; at + 999 <= lines; at += 999) {
    ASSERT_EQ(reader->Tell(), static_cast<std::uint64_t>(at));
    ASSERT_EQ(reader->SkipPieces(999), 999);
  }
  EXPECT_EQ(reader->SkipPieces(lines), lines % 999);
  EXPECT_EQ(reader->Tell(), static_cast<std::uint64_t>(lines));
}

// A file cut short while it is counted ahead: the count ends where the helpers find the end,
// and reading goes on.
TEST_F(TextReaderTest, AFileCutShortWhileCountedAheadEndsTheCount) {
  std::string text;
  for (int line = 0; text.size() < 4 << 20; ++line) text += "line " + std::to_string(line) + "\n";
  const auto file = dir_.Write("text", text);
  auto reader =
      OpenTextReader(file, kTextReadBlock, {.segment = 64 << 10, .from = 0, .helpers = 2});
  ASSERT_EQ(reader->SkipPieces(10), 10);
  ASSERT_EQ(truncate(file.c_str(), 1 << 20), 0);
  const std::int64_t rest = reader->SkipPieces(std::numeric_limits<std::int64_t>::max());
  EXPECT_LT(rest, std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(NextPiece(*reader), "");
  reader->Rewind();
  EXPECT_EQ(NextPiece(*reader), "line 0\n");
}

TEST_F(TextReaderTest, SkippingNothingReadsNothing) {
  auto reader = Open("abc\n");
  EXPECT_EQ(reader->SkipPieces(0), 0);
  EXPECT_EQ(reader->SkipPieces(-5), 0);
  EXPECT_EQ(NextPiece(*reader), "abc\n");
}

TEST_F(TextReaderTest, OnlyRegularFilesOpen) {
  EXPECT_EQ(OpenTextReader(dir_ / "missing"), nullptr);
  EXPECT_EQ(OpenTextReader(dir_.MakeDir("folder")), nullptr);
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(OpenTextReader(dir_ / "pipe"), nullptr);  // and does not wait for a writer
}

}  // namespace
}  // namespace kestovar::board
