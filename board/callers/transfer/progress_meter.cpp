/*
 * Passes progress to the hook no more often than the interval unless forced, with the average rate
 * since the meter was made, not the momentary speed.
 */
#include "board/callers/transfer/progress_meter.h"

namespace kestovar::board {

void ProgressMeter::Report(const std::string& file, std::uint64_t file_bytes,
                           std::uint64_t file_size, std::uint64_t done, std::uint64_t total,
                           bool now) {
  if (!hooks_.progress) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && at - last_ < kInterval) return;
  last_ = at;
  TransferProgress progress{file, file_bytes, file_size, 0, std::chrono::seconds(0)};
  const double seconds = std::chrono::duration<double>(at - start_).count();
  if (seconds > 0) progress.bytes_per_second = static_cast<double>(done) / seconds;
  // The time left stays 0 when the total is unknown or nothing has moved; 3000 of 9000 bytes in 2
  // seconds give 1500 a second and 4 seconds left.
  if (total > done && progress.bytes_per_second > 0) {
    progress.left = std::chrono::seconds(
        static_cast<std::int64_t>(static_cast<double>(total - done) / progress.bytes_per_second));
  }
  hooks_.progress(progress);
}

}  // namespace kestovar::board
