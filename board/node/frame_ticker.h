#pragma once
// Asks for a frame a frame interval (about a 30th of a second) after each frame taken, so that
// long work shows its progress: the output operations test one flag, which costs them far less
// than reading the clock in each. The ticker sleeps from asking until a frame takes the flag, so
// that a node waiting for a key, which draws nothing, does not wake it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestovar::board {

class FrameTicker {
 public:
  static constexpr std::chrono::milliseconds kFrameInterval{33};

  // Sets `due` whenever a frame is due; the output operations read it relaxed. It outlives the
  // ticker and starts set, so that the first output shows at once.
  explicit FrameTicker(std::atomic<bool>& due);

  const std::atomic<bool>& due() const { return due_; }
  // Takes the frame asked for: the next one is due a frame interval from now.
  void Take();

 private:
  void Run(const std::stop_token& stop);

  std::atomic<bool>& due_;
  std::mutex mutex_;
  std::condition_variable_any taken_;
  std::jthread thread_;  // last: it starts once the rest is there
};

}  // namespace kestovar::board
