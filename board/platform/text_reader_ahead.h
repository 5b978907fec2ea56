#pragma once
// Counting the rest of a text file on helper threads, for DosTextReader::SkipPieces. The rest is
// cut into segments at line starts (the first line start at or after each multiple of the
// segment size), since the pieces of a line depend on nothing before it. Helpers count the
// segments in order, each on its own read buffer, at most a few segments ahead of the skips; the
// skips take the counts in order (on few processors the calling thread counts a segment itself
// rather than wait, and always when no helper counts).
// A segment remembers the position after every kMarkEvery-th of its pieces (every second one of
// those, and so on, when a segment of short lines has more than kMostMarks), so that the place a
// skip leads to is found by reading a few kilobytes again.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board/platform/text_reader.h"

namespace kestovar::board {

class DosTextReader;

class TextCountAhead {
 public:
  static constexpr std::int64_t kMarkEvery = 64;
  static constexpr std::size_t kMostMarks = 1024;
  // Segments counted ahead of the skips at most: enough that the helpers seldom wait for a
  // slot while the skips go slower (a spin wheel turning per piece), and memory stays small.
  static constexpr std::size_t kSegmentsAhead = 64;

  // Counts the text of `fd` (not owned) from `start`, a place between two pieces; `size` is the
  // size of the file now.
  TextCountAhead(int fd, std::uint64_t start, std::uint64_t size,
                 const CountAheadSettings& settings);
  // Stops the helpers (they stop within kMarkEvery pieces).
  ~TextCountAhead();
  TextCountAhead(const TextCountAhead&) = delete;
  TextCountAhead& operator=(const TextCountAhead&) = delete;

  // False when its buffers could not be had; it must not be used then.
  bool ok() const;
  // Skips up to `count` pieces after those skipped before; returns how many there were.
  std::int64_t Skip(std::int64_t count);
  // The file position the skips so far lead to.
  std::uint64_t Position();

 private:
  struct Segment {
    std::uint64_t index = 0;
    bool done = false;
    std::uint64_t begin = 0;
    std::int64_t pieces = 0;
    bool text_ends = false;  // the text ends in it (a Ctrl-Z, the end of the file)
    std::int64_t mark_every = kMarkEvery;
    std::vector<std::uint64_t> marks;  // the position after every mark_every-th piece
  };

  std::uint64_t Nominal(std::uint64_t index) const { return start_ + index * segment_; }
  bool IsLast(std::uint64_t index) const { return index + 1 >= segments_; }
  Segment& SlotOf(std::uint64_t index) { return slots_[index % slots_.size()]; }
  void Helper();
  // Claims the next segment that has a free slot and counts it; false when there is none.
  bool CountNext(DosTextReader& reader, std::unique_lock<std::mutex>& lock);
  void Count(std::uint64_t index, DosTextReader& reader, Segment& segment);
  static void ThinMarks(Segment& segment);
  Segment& WaitFor(std::uint64_t index, std::unique_lock<std::mutex>& lock);
  std::unique_ptr<DosTextReader> SegmentReader() const;

  int fd_;
  std::uint64_t start_;
  std::uint64_t segment_;
  std::uint64_t segments_;
  std::vector<Segment> slots_;
  std::mutex mutex_;
  std::condition_variable slot_free_;     // helpers wait on it
  std::condition_variable segment_done_;  // the skips wait on it
  std::uint64_t next_claim_ = 0;          // guarded by mutex_, as are the slots' states
  unsigned counting_helpers_ = 0;         // helpers started and not ended, guarded too
  bool caller_counts_ = true;             // the skips count a segment rather than wait
  std::uint64_t current_ = 0;             // the segment the skips are in
  std::int64_t taken_ = 0;                // pieces skipped in it
  std::atomic<bool> stopping_{false};
  std::unique_ptr<DosTextReader> own_reader_;  // the calling thread's share of the counting
  std::unique_ptr<DosTextReader> exact_;       // reads again from a mark to the place reached
  std::vector<std::thread> helpers_;
};

}  // namespace kestovar::board
