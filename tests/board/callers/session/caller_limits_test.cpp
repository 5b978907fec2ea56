// A caller's limits: the warnings of the time left and of an idle caller, each given once.
#include "board/node/caller_limits.h"

#include <gtest/gtest.h>

namespace kestovar::board {
namespace {

using namespace std::chrono_literals;

// Each minute is asked about three times, as a polling loop would, and only the first poll at 5,
// 3, 2 and 1 may warn. The clock stays at start, so no idle warning mixes in.
TEST(CallerLimits, TheTimeIsWarnedOfAtFiveThreeTwoAndOneMinutesOnce) {
  const auto start = CallerLimits::Clock::now();
  CallerLimits limits(300s, start);
  std::vector<std::int16_t> warned;
  for (std::int16_t left = 7; left >= 0; --left) {
    for (int poll = 0; poll < 3; ++poll) {
      if (const auto warning = limits.DueWarning(start, left)) {
        EXPECT_NE(warning->find(std::to_string(left) + " minute"), std::string::npos) << *warning;
        warned.push_back(left);
      }
    }
  }
  EXPECT_EQ(warned, (std::vector<std::int16_t>{5, 3, 2, 1}));
  EXPECT_TRUE(CallerLimits::TimeIsUp(0));
  EXPECT_FALSE(CallerLimits::TimeIsUp(1));
}

// A mark already warned of counts again once the time left rises above it: after the warning at 3,
// going to 4 brings 3 back, and going to 8 brings back all four.
TEST(CallerLimits, TimeGivenBackBringsTheWarningsAboveItBack) {
  const auto start = CallerLimits::Clock::now();
  CallerLimits limits(300s, start);
  EXPECT_TRUE(limits.DueWarning(start, 3));
  EXPECT_FALSE(limits.DueWarning(start, 4)) << "a minute given back is no mark";
  EXPECT_TRUE(limits.DueWarning(start, 3)) << "warned again on the way down";
  EXPECT_FALSE(limits.DueWarning(start, 8));
  std::vector<std::int16_t> warned;
  for (const std::int16_t left : std::vector<std::int16_t>{5, 3, 2, 1}) {
    if (limits.DueWarning(start, left)) warned.push_back(left);
  }
  EXPECT_EQ(warned, (std::vector<std::int16_t>{5, 3, 2, 1}));
}

// With a limit of 300 seconds the warning is due at 300 - 60 = 240. An hour is left throughout,
// which keeps the time warnings out of it.
TEST(CallerLimits, AnIdleCallerIsWarnedAMinuteBeforeAndAKeyStartsTheWaitAgain) {
  const auto start = CallerLimits::Clock::now();
  CallerLimits limits(300s, start);
  EXPECT_FALSE(limits.DueWarning(start + 239s, 60));
  const auto warning = limits.DueWarning(start + 240s, 60);
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("60 seconds"), std::string::npos) << *warning;
  EXPECT_FALSE(limits.DueWarning(start + 250s, 60));
  EXPECT_FALSE(limits.IdleTooLong(start + 299s));
  EXPECT_TRUE(limits.IdleTooLong(start + 300s));
  limits.Heard(start + 290s);
  EXPECT_FALSE(limits.IdleTooLong(start + 300s));
  // The key at 290 moves the end of the wait to 590, so the next warning is due at 590 - 60 = 530.
  EXPECT_TRUE(limits.DueWarning(start + 530s, 60));
}

// A minute before the end of a 10 second limit would lie before its start, so the warning comes at
// half, 5 seconds.
TEST(CallerLimits, AShortIdleLimitIsWarnedOfHalfWay) {
  const auto start = CallerLimits::Clock::now();
  CallerLimits limits(10s, start);
  EXPECT_FALSE(limits.DueWarning(start + 4s, 60));
  EXPECT_TRUE(limits.DueWarning(start + 5s, 60));
}

}  // namespace
}  // namespace kestovar::board
