#include "board/trace/trace_fold.h"

namespace kestovar::board {

const TraceFolder::Recent& TraceFolder::Back(std::size_t distance) const {
  return recent_[(added_ - distance) % kLongestGroup];
}

bool TraceFolder::SameAsBefore(std::string_view line, std::size_t hash,
                               std::size_t distance) const {
  if (distance > added_) return false;
  const Recent& before = Back(distance);
  return before.hash == hash && before.line == line;
}

void TraceFolder::Remember(std::string_view line, std::size_t hash) {
  Recent& slot = recent_[added_ % kLongestGroup];
  slot.line.assign(line);
  slot.hash = hash;
  ++added_;
}

// A line that goes on the repeat under way is only counted; any other ends it and is written,
// and may start a repeat of its own: the shortest group whose second copy it completes.
void TraceFolder::Add(std::string_view line) {
  const std::size_t hash = std::hash<std::string_view>{}(line);
  if (group_ != 0) {
    if (SameAsBefore(line, hash, group_)) {
      Remember(line, hash);
      if (++partial_ == group_) {
        ++times_;
        partial_ = 0;
      }
      return;
    }
    EndRepeat();
  }
  write_(line);
  for (std::size_t distance = 1; distance <= kLongestGroup; ++distance) {
    std::size_t& run = runs_[distance - 1];
    run = SameAsBefore(line, hash, distance) ? run + 1 : 0;
  }
  Remember(line, hash);
  for (std::size_t distance = 1; distance <= kLongestGroup; ++distance) {
    if (runs_[distance - 1] >= distance) return StartRepeat(distance);
  }
}

void TraceFolder::StartRepeat(std::size_t group) {
  group_ = group;
  times_ = 0;
  partial_ = 0;
  runs_.fill(0);
}

// The count of whole copies, then the lines of a copy cut short, as they came.
void TraceFolder::EndRepeat() {
  if (times_ > 0) {
    write_("{\"op\":\"repeat\",\"calls\":" + std::to_string(group_) +
           ",\"times\":" + std::to_string(times_) + "}");
  }
  for (std::size_t distance = partial_; distance >= 1; --distance) write_(Back(distance).line);
  group_ = 0;
  runs_.fill(0);
}

void TraceFolder::Finish() {
  if (group_ != 0) EndRepeat();
}

}  // namespace kestovar::board
