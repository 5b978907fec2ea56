#pragma once
// Durations and stamps as the system calls take and give them.
#include <time.h>

#include <chrono>

namespace kestovar::board {

// A wait for ppoll and its kin, to the nanosecond (poll's milliseconds would stretch the node's
// empty polls of some microseconds to a whole one each); a negative one waits not at all.
constexpr timespec AsTimespec(std::chrono::nanoseconds wait) {
  const auto nanos = wait.count() > 0 ? wait.count() : 0;
  return timespec{static_cast<time_t>(nanos / 1'000'000'000),
                  static_cast<long>(nanos % 1'000'000'000)};
}

// True when two of a file's stamps are the same to the nanosecond.
constexpr bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace kestovar::board
