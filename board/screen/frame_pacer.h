#pragma once
// Paces the frames drawn during long work: at most one per interval (about 30 a second).
#include <chrono>

namespace kestovar::board {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultInterval = std::chrono::milliseconds(33);

  explicit FramePacer(Clock::duration interval = kDefaultInterval) : interval_(interval) {}

  // True when a frame is due at `now` (the first always is); a true answer counts as a frame drawn.
  bool Due(Clock::time_point now) {
    if (drawn_ && now - last_ < interval_) return false;
    Drawn(now);
    return true;
  }
  // Notes a frame drawn for another reason (a key wait, a pause), so that the next paced frame
  // comes a whole interval after it.
  void Drawn(Clock::time_point now) {
    drawn_ = true;
    last_ = now;
  }

 private:
  Clock::duration interval_;
  bool drawn_ = false;  // a frame has been drawn, at last_
  Clock::time_point last_{};
};

}  // namespace kestovar::board
