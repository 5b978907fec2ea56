#pragma once
// Turns byte counts into progress reports with a rate and the time left, at most a few a second.
#include <chrono>
#include <cstdint>
#include <string>

#include "board/callers/transfer/transfer_result.h"

namespace kestovar::board {

class ProgressMeter {
 public:
  static constexpr std::chrono::milliseconds kInterval{250};

  explicit ProgressMeter(const TransferHooks& hooks)
      : hooks_(hooks), start_(std::chrono::steady_clock::now()) {}
  // `done` of the whole transfer's `total` bytes (0: not known); `file_bytes` of `file_size` for
  // the current file. Reported when the interval passed, or at once with `now`.
  void Report(const std::string& file, std::uint64_t file_bytes, std::uint64_t file_size,
              std::uint64_t done, std::uint64_t total, bool now = false);

 private:
  const TransferHooks& hooks_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace kestovar::board
