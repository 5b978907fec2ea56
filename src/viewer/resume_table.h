#pragma once
// A bounded table of places to resume reading a text file from, so that going back a page need
// not read the file again from its start. It holds at most kCapacity points, whatever the size
// of the file: points lie at every stride-th piece, and when the table fills up every other
// point is dropped and the stride doubles.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestovar {

class ResumeTable {
 public:
  static constexpr std::size_t kCapacity = 256;
  static constexpr std::int64_t kFirstStride = 1024;

  struct Point {
    std::int64_t pieces = 0;     // pieces read before this position
    std::uint64_t position = 0;  // the reader's opaque position there
  };

  // The distance in pieces between two points; a point is taken only at a multiple of it.
  std::int64_t stride() const { return stride_; }
  std::size_t size() const { return count_; }

  // Records the position after `pieces` pieces. Points must come in increasing order; one
  // that does not fall on the stride is passed over.
  void Record(std::int64_t pieces, std::uint64_t position);
  // The last point at or before `pieces`, or nullptr when there is none (read from the start).
  const Point* Before(std::int64_t pieces) const;

 private:
  void Thin();

  std::array<Point, kCapacity> points_{};
  std::size_t count_ = 0;
  std::int64_t stride_ = kFirstStride;
};

}  // namespace kestovar
