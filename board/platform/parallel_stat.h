#pragma once
// The status of many entries of a directory at once: the stats of a batch are shared among a
// few threads, since on Linux each one is a system call that waits on nothing but the processor.
// One object serves the searches of a file system one after another, so that its threads are
// started once, not for each search.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kestovar::board {

// One entry of a batch: its Linux name, the type its directory gave, and, once the batch is done,
// its status (links followed) when it asked for one.
struct StatItem {
  std::string linux_name;
  unsigned char type = 0;  // DT_DIR, DT_REG, DT_LNK or DT_UNKNOWN
  bool hidden = false;
  bool needs_status = true;
  std::string shown_name;  // the name in the PC character set, safe to show
  bool found = false;      // false: the stat failed (a broken link)
  struct stat info {};
};

class ParallelStat {
 public:
  ParallelStat() = default;
  // Waits for a batch still under way, then stops the helpers.
  ~ParallelStat();
  ParallelStat(const ParallelStat&) = delete;
  ParallelStat& operator=(const ParallelStat&) = delete;

  // Stats every item that needs its status, one stat each, relative to `directory_fd` (which
  // stays open until the batch is done), while the caller goes on; Wait() tells when they are
  // done, and only then may the caller touch the items again. Batches with
  // few stats are done at once on the calling thread; the first with many starts the helper
  // threads, which then wait for the next batch until this object ends.
  void Submit(int directory_fd, std::span<StatItem> items);
  // Waits for the batch submitted last, helping with it.
  void Wait();

 private:
  static constexpr std::size_t kParallelFrom = 64;  // stats; fewer are not worth the hand-over

  void StartHelpers();
  void Helper();
  void StatShare();  // takes items by the shared index until none is left

  int directory_fd_ = -1;  // of the batch under way
  std::vector<std::thread> helpers_;
  bool started_ = false;
  bool pending_ = false;  // a batch is with the helpers
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::uint64_t generation_ = 0;  // one per batch handed to the helpers
  std::size_t busy_ = 0;          // helpers still on the current batch
  bool stopping_ = false;
  std::span<StatItem> items_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace kestovar::board
