// The bounded table of resume points of the paging viewer.
#include "viewer/resume_table.h"

namespace kestovar {

void ResumeTable::Record(std::int64_t pieces, std::uint64_t position) {
  if (pieces <= 0 || pieces % stride_ != 0) return;
  if (count_ > 0 && points_[count_ - 1].pieces >= pieces) return;
  if (count_ == kCapacity) {
    Thin();
    if (pieces % stride_ != 0) return;
  }
  points_[count_++] = {pieces, position};
}

// Keeps the points on the doubled stride and drops the others.
void ResumeTable::Thin() {
  stride_ *= 2;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    if (points_[i].pieces % stride_ == 0) points_[kept++] = points_[i];
  }
  count_ = kept;
}

// Binary search for the last point whose piece count does not pass `pieces`.
const ResumeTable::Point* ResumeTable::Before(std::int64_t pieces) const {
  std::size_t low = 0;
  std::size_t high = count_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (points_[middle].pieces <= pieces) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low == 0 ? nullptr : &points_[low - 1];
}

}  // namespace kestovar
