#include "engine/random.h"

#include <gtest/gtest.h>

namespace kirveth {
namespace {

TEST(Random, DrawsFromKnownStates) {
  u32 r = 1;
  EXPECT_EQ(Draw(r), 69070u);
  EXPECT_EQ(Draw(r), 475628535u);
  EXPECT_EQ(Draw(r), 3277404108u);
  r = 0;
  EXPECT_EQ(Draw(r), 1u);
}

TEST(Random, UniformPositions) {
  EXPECT_EQ(UniformPosition(69070u, 200), 0u);
  EXPECT_EQ(UniformPosition(475628535u, 200), 22u);
  EXPECT_EQ(UniformPosition(3277404108u, 200), 152u);
  for (u32 r : {0u, 1u, 1234567u, 2147483647u, 2147483648u, 4294967295u}) {
    EXPECT_EQ(UniformPosition(r, 1), 0u) << r;
    EXPECT_EQ(UniformPosition(r, 2), r >> 31) << r;
    EXPECT_EQ(UniformPosition(r, 1024), r >> 22) << r;
  }
  for (u32 n = 1; n <= 1024; ++n) {
    EXPECT_EQ(UniformPosition(0u, n), 0u);
    EXPECT_EQ(UniformPosition(4294967295u, n), n - 1);
  }
  // Beyond 1024 the 32-bit product wraps, as defined: (4194303 * 2000) mod 2^32 >> 22.
  EXPECT_EQ(UniformPosition(4294967295u, 2000), 975u);
}

TEST(Random, PickByPositionOrder) {
  EXPECT_EQ(PickByPosition(0, 2, 3), Pick::G12);
  EXPECT_EQ(PickByPosition(1, 2, 3), Pick::G12);
  EXPECT_EQ(PickByPosition(2, 2, 3), Pick::G11);
  EXPECT_EQ(PickByPosition(4, 2, 3), Pick::G11);
  EXPECT_EQ(PickByPosition(5, 2, 3), Pick::G22);
  EXPECT_EQ(PickByPosition(0, 0, 0), Pick::G22);
}

TEST(Random, TableSearchStopsAtFirstEntryNotBelow) {
  const u32 row[5] = {10, 20, 20, 30, 4294967295u};
  EXPECT_EQ(TableSearch(row, 0), 0u);
  EXPECT_EQ(TableSearch(row, 10), 0u);
  EXPECT_EQ(TableSearch(row, 11), 1u);
  EXPECT_EQ(TableSearch(row, 21), 3u);
  EXPECT_EQ(TableSearch(row, 4294967295u), 4u);
}

TEST(Random, JumpAheadEqualsStepping) {
  for (u32 start : {0u, 1u, 12345u, 4294967295u}) {
    u32 r = start;
    for (u64 k = 0; k <= 3000; ++k) {
      ASSERT_EQ(Advance(start, k), r) << "start " << start << " k " << k;
      Draw(r);
    }
  }
  // The generator's period is 2^32.
  EXPECT_EQ(Advance(777u, u64{1} << 32), 777u);
}

}  // namespace
}  // namespace kirveth
