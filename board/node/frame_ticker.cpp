#include "board/node/frame_ticker.h"

#include <pthread.h>

#include <csignal>

namespace kestovar::board {

FrameTicker::FrameTicker(std::atomic<bool>& due)
    : due_(due), thread_([this](const std::stop_token& stop) { Run(stop); }) {}

void FrameTicker::Take() {
  {
    std::lock_guard lock(mutex_);
    due_.store(false, std::memory_order_relaxed);
  }
  taken_.notify_one();
}

// Signals are the node's thread's: a stop or a resize then wakes its key wait.
void FrameTicker::Run(const std::stop_token& stop) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    taken_.wait(lock, stop, [this] { return !due_.load(std::memory_order_relaxed); });
    taken_.wait_for(lock, stop, kFrameInterval, [] { return false; });
    due_.store(true, std::memory_order_relaxed);
  }
}

}  // namespace kestovar::board
