// The bounded table of resume points: it never holds more than its capacity, and the point it
// gives back is always the nearest one on its stride at or before the piece asked for.
#include "viewer/resume_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using kestovar::ResumeTable;

// Records a point at every piece, as a count over `pieces` pieces would offer them.
void Fill(ResumeTable& table, std::int64_t pieces) {
  for (std::int64_t n = 1; n <= pieces; ++n) {
    table.Record(n, static_cast<std::uint64_t>(n) * 10);
  }
}

TEST(ResumeTable, EmptyTableSendsEveryReadToTheStart) {
  ResumeTable table;
  EXPECT_EQ(table.Before(0), nullptr);
  EXPECT_EQ(table.Before(1'000'000), nullptr);
}

TEST(ResumeTable, StaysWithinItsCapacityAndKeepsPointsOnItsStride) {
  for (const std::int64_t pieces : {1023LL, 1024LL, 300'000LL, 5'000'000LL}) {
    SCOPED_TRACE(pieces);
    ResumeTable table;
    Fill(table, pieces);
    EXPECT_LE(table.size(), ResumeTable::kCapacity);
    EXPECT_EQ(table.size(), static_cast<std::size_t>(pieces / table.stride()));
    // Every query lands on the nearest point at or before it.
    for (const std::int64_t want :
         {std::int64_t{0}, std::int64_t{1023}, pieces / 3, pieces - 1, pieces, pieces + 5000}) {
      const ResumeTable::Point* point = table.Before(want);
      const std::int64_t expected = std::min(want, pieces) / table.stride() * table.stride();
      if (expected == 0) {
        EXPECT_EQ(point, nullptr) << want;
        continue;
      }
      ASSERT_NE(point, nullptr) << want;
      EXPECT_EQ(point->pieces, expected) << want;
      EXPECT_EQ(point->position, static_cast<std::uint64_t>(expected) * 10) << want;
    }
  }
}

TEST(ResumeTable, PassesOverPointsOffTheStrideOrOutOfOrder) {
  ResumeTable table;
  table.Record(1000, 1);  // not on the stride
  table.Record(2048, 2);
  table.Record(1024, 3);  // behind the last point
  table.Record(0, 4);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.Before(5000)->position, 2u);
}

}  // namespace
