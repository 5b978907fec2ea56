/*
 * Shares the stats of a large batch between the calling thread and a few helper threads, which
 * take items by a common atomic index. Submit publishes the batch under the mutex and raises the
 * generation that wakes the helpers; Wait works on the batch too and returns when busy_ reaches
 * zero. Submit, Wait and the destructor are for one thread at a time, since pending_ and started_
 * have no lock.
 */
#include "board/platform/parallel_stat.h"

#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <system_error>

#include "board/platform/processors.h"

namespace kestovar::board {
namespace {

constexpr unsigned kMostHelpers = 3;

void StatOne(int directory_fd, StatItem& item) {
  if (!item.needs_status) return;
  item.found = fstatat(directory_fd, item.linux_name.c_str(), &item.info, 0) == 0;
}

}  // namespace

ParallelStat::~ParallelStat() {
  // A helper that sees stopping_ leaves without lowering busy_, so the batch must end first or
  // Wait would never return.
  Wait();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& helper : helpers_) helper.join();
}

// As many helpers as this process has spare processors, up to three; none when a thread cannot
// be made (the batches are then done on the calling thread alone).
void ParallelStat::StartHelpers() {
  started_ = true;
  const unsigned processors = UsableProcessors();
  const unsigned wanted = processors > 1 ? std::min(kMostHelpers, processors - 1) : 0;
  try {
    for (unsigned i = 0; i < wanted; ++i) helpers_.emplace_back([this] { Helper(); });
  } catch (const std::system_error&) {
    // Fewer helpers than wanted: those made serve.
  }
}

void ParallelStat::StatShare() {
  // fetch_add gives each index to one thread, so the items need no lock.
  for (std::size_t i = next_.fetch_add(1); i < items_.size(); i = next_.fetch_add(1)) {
    StatOne(directory_fd_, items_[i]);
  }
}

void ParallelStat::Helper() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    work_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    lock.unlock();
    StatShare();
    lock.lock();
    if (--busy_ == 0) work_done_.notify_one();
  }
}

void ParallelStat::Submit(int directory_fd, std::span<StatItem> items) {
  Wait();
  const auto stats = static_cast<std::size_t>(std::count_if(
      items.begin(), items.end(), [](const StatItem& item) { return item.needs_status; }));
  if (stats >= kParallelFrom && !started_) StartHelpers();
  if (stats < kParallelFrom || helpers_.empty()) {
    for (auto& item : items) StatOne(directory_fd, item);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    directory_fd_ = directory_fd;
    items_ = items;
    next_.store(0);
    // Every helper counts, even one that wakes to find no items left: until it has checked in, it
    // may still read items_ and next_.
    busy_ = helpers_.size();
    ++generation_;
  }
  pending_ = true;
  work_ready_.notify_all();
}

void ParallelStat::Wait() {
  if (!pending_) return;
  StatShare();
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, [&] { return busy_ == 0; });
  pending_ = false;
}

}  // namespace kestovar::board
