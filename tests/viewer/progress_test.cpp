// The percentage bar and the spin wheel, checked on the screen model and in the call record.
#include "viewer/progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/test_host.h"

namespace {

using kestovar::ShowPercent;
using kestovar::SpinWheel;
using kestovar::testing::TestHost;

constexpr std::uint8_t kFore = 0x1E;
constexpr std::uint8_t kBack = 0x08;

// One row of the table. The expected counts are written out by hand, so the test does not repeat
// the division it checks: 44 * 20 / 100 is 8.8 and gives 8 filled cells.
struct BarCase {
  const char* label;
  std::int32_t value;
  std::int32_t maximum;
  std::int16_t length;
  int filled;  // cells of '#'
  int empty;   // cells of '.'
};

TEST(ShowPercent, FillsTheShareOfTheBarAndSetsTheColourBeforeEveryCell) {
  // The largest 32-bit value makes value * length overflow unless it is widened. Half of it,
  // rounded down, stays just below 10 cells of 20 and so gives 9.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const BarCase cases[] = {
      {"zero", 0, 100, 20, 0, 20},
      {"44 of 100", 44, 100, 20, 8, 12},
      {"88 of 100", 88, 100, 20, 17, 3},
      {"99 of 100 is not full", 99, 100, 20, 19, 1},
      {"100 of 100", 100, 100, 20, 20, 0},
      {"150 is clamped", 150, 100, 20, 20, 0},
      {"maximum 0", 50, 0, 20, 0, 20},
      {"negative value", -5, 100, 20, 0, 20},
      {"negative maximum gives an empty bar of its length", 50, -100, 20, 0, 20},
      {"products beyond 32 bits", kMax, kMax, 20, 20, 0},
      {"half of a large maximum", kMax / 2, kMax, 20, 9, 11},
      {"length 0 draws nothing", 50, 100, 0, 0, 0},
      {"negative length draws nothing", 50, 100, -3, 0, 0},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.label);
    TestHost host;
    host.HostGotoXY(10, 3);
    // Drops the positioning call from the record, so that the count below sees the bar's own calls
    // and nothing else.
    host.ClearCalls();
    ShowPercent(host, c.value, c.maximum, c.length, '#', kFore, '.', kBack);

    const std::string expected = std::string(c.filled, '#') + std::string(c.empty, '.');
    EXPECT_EQ(host.Printed(), expected);
    EXPECT_EQ(host.screen().Text(10, 3, static_cast<int>(expected.size())), expected);
    EXPECT_EQ(host.screen().column(), 10 + c.filled + c.empty) << "cursor after the last cell";
    // Exactly one colour change and one character per cell, in that order.
    const auto& calls = host.calls();
    // An ASSERT, because the loop indexes two records per cell. For a zero or negative length it
    // also demands an empty record.
    ASSERT_EQ(calls.size(), 2u * expected.size());
    for (std::size_t cell = 0; cell < expected.size(); ++cell) {
      const bool fore = expected[cell] == '#';
      // The colour is expected again for each cell, even where the cell before had the same one.
      EXPECT_EQ(calls[2 * cell], fore ? "HostSetColor(0x1E)" : "HostSetColor(0x08)");
      EXPECT_EQ(calls[2 * cell + 1], std::string("HostPutChar(\"") + expected[cell] + "\")");
      EXPECT_EQ(host.screen().At(10 + static_cast<int>(cell), 3).attribute, fore ? kFore : kBack);
    }
  }
}

// The characters lie above 0x7F and are negative where char is signed, yet the record must show
// the plain byte. Half of two cells gives one of each kind.
TEST(ShowPercent, BlockGraphicCharactersReachTheHostAsTheirByte) {
  TestHost host;
  ShowPercent(host, 50, 100, 2, '\xDB', kFore, '\xB0', kBack);
  EXPECT_THAT(host.CallsTo("HostPutChar"),
              ::testing::ElementsAre("HostPutChar(\"\\xDB\")", "HostPutChar(\"\\xB0\")"));
}

TEST(SpinWheel, DrawsTheFrameOfTheCounterModuloFourAtItsCell) {
  const struct {
    std::int32_t counter;
    // Written as the call record escapes it: the four characters in the source are two
    // backslashes, which stand for one printed backslash. Counter 1003 leaves 3 and so shows the
    // slash.
    const char* frame;
  } cases[] = {{0, "-"}, {1, "\\\\"}, {2, "|"}, {3, "/"}, {4, "-"}, {5, "\\\\"}, {1003, "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    TestHost host;
    SpinWheel(host, c.counter, 16, 1, 0x0F);
    EXPECT_THAT(host.calls(),
                ::testing::ElementsAre("HostGotoXY(16, 1)", "HostSetColor(0x0F)",
                                       std::string("HostPrint(\"") + c.frame + "\")"));
    EXPECT_EQ(host.screen().At(16, 1).attribute, 0x0F);
    EXPECT_EQ(host.screen().column(), 17) << "cursor just right of the wheel";
  }
}

TEST(SpinWheel, SuccessiveCallsTurnTheWheelInOneCell) {
  TestHost host;
  std::string frames;
  for (std::int32_t counter = 1; counter <= 4; ++counter) {
    SpinWheel(host, counter, 16, 1, 0x0F);
    frames += host.screen().Text(16, 1, 1);
  }
  EXPECT_EQ(frames, "\\|/-");
  // Reads one column to each side as well, to show that four turns left the neighbouring cells
  // blank.
  EXPECT_EQ(host.screen().Text(15, 1, 3), " - ");
}

}  // namespace
