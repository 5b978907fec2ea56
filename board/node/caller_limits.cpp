/*
 * Chooses at most one due warning a call: the minutes left come first, and an idle warning due at
 * the same moment waits for the next call, as its flag is still unset.
 */
#include "board/node/caller_limits.h"

#include <algorithm>
#include <array>

namespace kestovar::board {
namespace {

constexpr std::array<std::int16_t, 4> kTimeMarks = {5, 3, 2, 1};

}  // namespace

std::optional<std::string> CallerLimits::DueWarning(Clock::time_point now, std::int16_t time_left) {
  // Time given back (by the sysop) brings the warnings of the marks above back with it.
  if (time_left > time_warned_at_) time_warned_at_ = INT16_MAX;
  const bool at_mark =
      std::find(kTimeMarks.begin(), kTimeMarks.end(), time_left) != kTimeMarks.end();
  // Calls may repeat within a minute, so a mark is taken once: after 3 was warned of, 3 < 3 fails,
  // and 2 passes later.
  if (at_mark && time_left < time_warned_at_) {
    time_warned_at_ = time_left;
    return "You have " + std::to_string(time_left) + (time_left == 1 ? " minute" : " minutes") +
           " left today.";
  }
  const auto warn_before =
      std::min<std::chrono::seconds>(std::chrono::seconds(60), idle_limit_ / 2);
  if (!idle_warned_ && now - last_heard_ >= idle_limit_ - warn_before) {
    idle_warned_ = true;
    // Rounded up: with 59.2 seconds to go it says 60.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(idle_limit_ - (now - last_heard_));
    return "Are you still there? Press a key, or the board hangs up in " +
           std::to_string(seconds.count()) + " seconds.";
  }
  return std::nullopt;
}

}  // namespace kestovar::board
