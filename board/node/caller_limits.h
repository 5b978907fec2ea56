#pragma once
// A caller's limits on a node: the time left today, and how long the caller may type nothing.
// Both are warned of before they end the call: the time at 5, 3, 2 and 1 minutes left, the idle
// caller once, a minute before the hang-up (half the limit, for a limit under two minutes).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestovar::board {

class CallerLimits {
 public:
  using Clock = std::chrono::steady_clock;

  CallerLimits(std::chrono::seconds idle_limit, Clock::time_point now)
      : idle_limit_(idle_limit), last_heard_(now) {}

  // The caller typed something.
  void Heard(Clock::time_point now) {
    last_heard_ = now;
    idle_warned_ = false;
  }
  // A warning that is due now (each is given once), as plain ASCII.
  std::optional<std::string> DueWarning(Clock::time_point now, std::int16_t time_left);
  bool IdleTooLong(Clock::time_point now) const { return now - last_heard_ >= idle_limit_; }
  static bool TimeIsUp(std::int16_t time_left) { return time_left <= 0; }

 private:
  std::chrono::seconds idle_limit_;
  Clock::time_point last_heard_;
  bool idle_warned_ = false;
  std::int16_t time_warned_at_ = INT16_MAX;  // the last minute mark warned of
};

}  // namespace kestovar::board
