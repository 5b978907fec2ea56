#include "board/platform/text_reader_ahead.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "board/platform/processors.h"
#include "board/platform/text_reader_dos.h"

namespace kestovar::board {
namespace {

// Threads that count at once at most: more count a little faster still, but take memory
// bandwidth and processor speed from the skipping thread, which turns a spin wheel once per piece
// meanwhile.
constexpr unsigned kMostCounters = 4;
// A segment reader's buffer; the reader that goes back to a mark needs far less, as the pieces
// from a mark to any place are a few kilobytes (at most kMarkEvery lines of 81 bytes, or more
// pieces of shorter lines when a segment thinned its marks).
constexpr std::size_t kExactBlock = 8 * 1024;
constexpr CountAheadSettings kNeverAhead{
    .segment = 0, .from = std::numeric_limits<std::uint64_t>::max(), .helpers = 1};

struct Counters {
  unsigned helpers;
  bool caller_counts;
};

// With a processor to spare for the skipping thread, the helpers count it all and the skipping
// thread only waits for them, so that what it does between skips (a spin wheel turning once per
// piece) does not hold the count up; on fewer processors it counts too whenever it waits, one
// helper fewer, so that no more threads count than there are processors.
Counters CountersFor(const CountAheadSettings& settings) {
  if (settings.helpers != 0) return {settings.helpers, settings.caller_counts};
  const unsigned processors = UsableProcessors();
  if (processors > kMostCounters) return {kMostCounters, false};
  return {std::max(processors, 2u) - 1, true};
}

// The first line start at or after `from` (> 0): the byte after the first line feed from
// from - 1 on; the end of the file when there is none.
std::uint64_t LineStartFrom(int fd, std::uint64_t from) {
  std::array<char, 16 * 1024> bytes;
  std::uint64_t offset = from - 1;
  for (;;) {
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return offset;
    const auto* feed =
        static_cast<const char*>(std::memchr(bytes.data(), '\n', static_cast<std::size_t>(got)));
    if (feed != nullptr) return offset + static_cast<std::uint64_t>(feed - bytes.data()) + 1;
    offset += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

TextCountAhead::TextCountAhead(int fd, std::uint64_t start, std::uint64_t size,
                               const CountAheadSettings& settings)
    : fd_(fd),
      start_(start),
      segment_(std::max<std::uint64_t>(settings.segment, 1)),
      segments_(
          std::max<std::uint64_t>((size - std::min(size, start) + segment_ - 1) / segment_, 1)) {
  const Counters counters = CountersFor(settings);
  caller_counts_ = counters.caller_counts;
  slots_.resize(kSegmentsAhead);
  own_reader_ = SegmentReader();
  exact_ =
      std::make_unique<DosTextReader>(fd_, DosTextReader::Fd::kShared, kExactBlock, kNeverAhead);
  if (!ok()) return;
  // Fewer helpers when the system refuses a thread: the others count what is left (the calling
  // thread, when no helper counts).
  try {
    for (unsigned i = 0; i < counters.helpers; ++i) helpers_.emplace_back([this] { Helper(); });
  } catch (const std::system_error&) {
  }
}

bool TextCountAhead::ok() const {
  return own_reader_->ok() && exact_->ok();
}

TextCountAhead::~TextCountAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  slot_free_.notify_all();
  segment_done_.notify_all();
  for (auto& helper : helpers_) helper.join();
}

std::unique_ptr<DosTextReader> TextCountAhead::SegmentReader() const {
  return std::make_unique<DosTextReader>(fd_, DosTextReader::Fd::kShared, kTextReadBlock,
                                         kNeverAhead);
}

void TextCountAhead::Helper() {
  const std::unique_ptr<DosTextReader> reader = SegmentReader();
  if (!reader->ok()) return;  // no memory for a buffer: the others count without it
  std::unique_lock lock(mutex_);
  ++counting_helpers_;
  while (!stopping_ && next_claim_ < segments_) {
    if (!CountNext(*reader, lock)) slot_free_.wait(lock);
  }
  --counting_helpers_;
  segment_done_.notify_all();  // a skip waiting for helpers may have to count alone now
}

// A slot is free once the skips have left the segment that had it.
bool TextCountAhead::CountNext(DosTextReader& reader, std::unique_lock<std::mutex>& lock) {
  if (next_claim_ >= segments_ || next_claim_ >= current_ + slots_.size()) return false;
  const std::uint64_t index = next_claim_++;
  Segment& segment = SlotOf(index);
  segment.index = index;
  segment.done = false;
  lock.unlock();
  Count(index, reader, segment);
  lock.lock();
  segment.done = true;
  segment_done_.notify_all();
  return true;
}

// Counts from the segment's first line start to the next segment's, marking as it goes. The
// text ends in the segment when the count stops short of that end (a Ctrl-Z, or a file that
// shrank), and always in the last one, which reads to the end of the file.
void TextCountAhead::Count(std::uint64_t index, DosTextReader& reader, Segment& segment) {
  const std::uint64_t begin = index == 0 ? start_ : LineStartFrom(fd_, Nominal(index));
  const std::uint64_t end = IsLast(index) ? std::numeric_limits<std::uint64_t>::max()
                                          : LineStartFrom(fd_, Nominal(index + 1));
  segment.begin = begin;
  segment.pieces = 0;
  segment.text_ends = false;
  segment.mark_every = kMarkEvery;
  segment.marks.clear();
  if (begin >= end) return;
  reader.set_limit(end);
  reader.Seek(begin);
  while (!stopping_.load(std::memory_order_relaxed)) {
    const std::int64_t got = reader.SkipHere(segment.mark_every);
    segment.pieces += got;
    if (got < segment.mark_every) {
      segment.text_ends = IsLast(index) || reader.Tell() < end;
      return;
    }
    segment.marks.push_back(reader.Tell());
    if (segment.marks.size() == kMostMarks) ThinMarks(segment);
  }
}

// Keeps every second mark (the ones after 2, 4, 6, ... spans), so the spans are twice as long.
void TextCountAhead::ThinMarks(Segment& segment) {
  std::vector<std::uint64_t>& marks = segment.marks;
  for (std::size_t i = 0; 2 * i + 1 < marks.size(); ++i) marks[i] = marks[2 * i + 1];
  marks.resize(marks.size() / 2);
  segment.mark_every *= 2;
}

TextCountAhead::Segment& TextCountAhead::WaitFor(std::uint64_t index,
                                                 std::unique_lock<std::mutex>& lock) {
  for (;;) {
    Segment& segment = SlotOf(index);
    if (segment.done && segment.index == index) return segment;
    const bool counts = caller_counts_ || counting_helpers_ == 0;
    if (!counts || !CountNext(*own_reader_, lock)) segment_done_.wait(lock);
  }
}

// The skips stay at the end of a segment until more pieces are asked for, so that the place
// reached is always in the segment they are in.
std::int64_t TextCountAhead::Skip(std::int64_t count) {
  std::unique_lock lock(mutex_);
  std::int64_t got = 0;
  while (got < count) {
    const Segment& segment = WaitFor(current_, lock);
    const std::int64_t take = std::min(count - got, segment.pieces - taken_);
    taken_ += take;
    got += take;
    if (got == count || segment.text_ends) break;
    ++current_;
    taken_ = 0;
    slot_free_.notify_one();
  }
  return got;
}

std::uint64_t TextCountAhead::Position() {
  std::unique_lock lock(mutex_);
  if (taken_ == 0 && current_ == 0) return start_;
  const Segment& segment = WaitFor(current_, lock);
  const auto marks = static_cast<std::size_t>(taken_ / segment.mark_every);
  const std::uint64_t mark = marks == 0 ? segment.begin : segment.marks[marks - 1];
  const std::int64_t rest = taken_ % segment.mark_every;
  lock.unlock();
  if (rest == 0) return mark;
  exact_->Seek(mark);
  exact_->SkipHere(rest);
  return exact_->Tell();
}

}  // namespace kestovar::board
