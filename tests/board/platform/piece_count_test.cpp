// The chunk loop gives the same tally on every instruction set (the text reader's own tests run
// only the fastest one this processor has).
#include "board/platform/piece_count.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace kestovar::board {
namespace {

struct Outcome {
  std::size_t looked_at;
  PieceTally tally;
};

Outcome TallyWith(const std::string& with_history, std::int64_t count, TallyPath path) {
  PieceTally tally;
  tally.count = count;
  tally.line_start = 0;
  const std::size_t looked_at =
      TallyChunks(with_history.data() + 1, with_history.size() - 1, 0, tally, path);
  return {looked_at, tally};
}

// Text with lines of every length up to a few hundred, CR LF and lone CRs, and now and then a
// Ctrl-Z; byte 0 is the byte before the text.
std::string RandomBytes(unsigned seed) {
  std::minstd_rand random(seed);
  std::string text = "\r";
  while (text.size() < 20000) {
    const auto length = static_cast<std::size_t>(random() % (random() % 4 == 0 ? 400 : 90));
    text.append(length, 'x');
    const auto ending = random() % 1000;
    text += ending < 450 ? "\n" : ending < 900 ? "\r\n" : ending < 998 ? "\r" : "\x1a";
  }
  return text;
}

TEST(PieceCountTest, EveryInstructionSetGivesTheSameTally) {
  const TallyPath paths[] = {TallyPath::kAvx2, TallyPath::kSse2, TallyPath::kPortable};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    const std::string text = RandomBytes(seed);
    for (const std::int64_t count :
         {std::int64_t{1}, std::int64_t{2}, std::int64_t{7}, std::int64_t{64}, std::int64_t{65},
          std::int64_t{500}, std::numeric_limits<std::int64_t>::max()}) {
      const Outcome best = TallyWith(text, count, TallyPath::kBest);
      for (const TallyPath path : paths) {
        if (!TallyPathAvailable(path)) continue;
        const Outcome other = TallyWith(text, count, path);
        SCOPED_TRACE("seed " + std::to_string(seed) + " count " + std::to_string(count) + " path " +
                     std::to_string(static_cast<int>(path)));
        EXPECT_EQ(other.looked_at, best.looked_at);
        EXPECT_EQ(other.tally.done, best.tally.done);
        EXPECT_EQ(other.tally.line_start, best.tally.line_start);
        EXPECT_EQ(other.tally.over, best.tally.over);
        EXPECT_EQ(other.tally.resume, best.tally.resume);
      }
    }
  }
}

}  // namespace
}  // namespace kestovar::board
