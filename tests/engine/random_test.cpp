// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/random.h"

#include <initializer_list>
#include <set>
#include <vector>

#include "engine/streams.h"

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

// The long source's picks: the draws kept for each position are exactly floor(2^32 / n) in
// number, the draws just outside a position's range go to its neighbour or are refused, and a
// refused draw makes the pick read the next one.
TEST(Random, PicksAreExactlyUniform) {
  const u64 kRange = u64{1} << 32;
  for (u32 n : {1u, 2u, 3u, 1000u, 2048u, 100000u, 1610612737u, 4000000000u}) {
    const u64 refused_below = kRange % n;  // low halves refused
    auto pick = [n](std::initializer_list<u32> draws, u32& read) {
      read = 0;
      return PickBelow(n, [&] { return draws.begin()[read++]; });
    };
    for (u32 k : {0u, n / 3, n - 1}) {
      // Draws x with k * 2^32 + refused_below <= x * n < (k + 1) * 2^32. With k < n < 2^32
      // every product and bound here is below 2^64.
      const u64 first = (u64{k} * kRange + refused_below + n - 1) / n;
      const u64 end = (u64{k + 1} * kRange + n - 1) / n;
      EXPECT_EQ(end - first, kRange / n) << n << " " << k;
      u32 read = 0;
      EXPECT_EQ(pick({static_cast<u32>(first), 0}, read), k) << n << " " << k;
      EXPECT_EQ(read, 1u);
      EXPECT_EQ(pick({static_cast<u32>(end - 1), 0}, read), k) << n << " " << k;
      EXPECT_EQ(read, 1u);
      if (first == 0) continue;
      const u32 below = static_cast<u32>(first - 1);
      const bool refused = u64{below} * n >= u64{k} * kRange;
      EXPECT_EQ(pick({below, static_cast<u32>(end - 1)}, read), refused ? k : k - 1) << n;
      EXPECT_EQ(read, refused ? 2u : 1u) << n << " " << k;
    }
  }
}

TEST(Random, SourcesByName) {
  EXPECT_EQ(RandomSourceNamed("classic"), RandomSource::Classic);
  EXPECT_EQ(RandomSourceNamed("xoshiro"), RandomSource::Xoshiro);
  EXPECT_EQ(RandomSourceNamed("Classic"), std::nullopt);
  EXPECT_EQ(RandomSourceNamed(""), std::nullopt);
  EXPECT_STREQ(RandomSourceName(RandomSource::Xoshiro), "xoshiro");
}

bool Same(const Xoshiro128& a, const Xoshiro128& b) {
  return a.s[0] == b.s[0] && a.s[1] == b.s[1] && a.s[2] == b.s[2] && a.s[3] == b.s[3];
}

// Jumps are x^k modulo the characteristic polynomial that the engine finds for itself:
// equal to stepping for short jumps, and for 2^64 steps equal to the jump polynomial that
// xoshiro128's authors publish (bit 32i + b of their words is the coefficient of x^(32i+b)).
TEST(Random, XoshiroJumpsAreExact) {
  const Xoshiro128 start{{0x12345678u, 0x9abcdef0u, 0x0fedcba9u, 0x87654321u}};
  Xoshiro128 g = start;
  for (u64 k = 0; k <= 1000; ++k) {
    if (k % 97 == 0 || k < 5) {
      ASSERT_TRUE(Same(JumpAhead(start, 0, k), g)) << k;
    }
    g.next();
  }
  // The published jump of 2^64 steps, applied as its authors apply it.
  const u32 kJump[] = {0x8764000bu, 0xf542d2d3u, 0x6fa035c3u, 0x77f2db5bu};
  Xoshiro128 walk = start, acc{{0, 0, 0, 0}};
  for (u32 word : kJump) {
    for (int b = 0; b < 32; ++b) {
      if (word & (1u << b)) {
        for (int w = 0; w < 4; ++w) acc.s[w] ^= walk.s[w];
      }
      walk.next();
    }
  }
  EXPECT_TRUE(Same(JumpAhead(start, 1, 0), acc));
  // Two jumps make one.
  EXPECT_TRUE(Same(JumpAhead(JumpAhead(start, 5, 77), 3, 23), JumpAhead(start, 8, 100)));
}

// Streams: every lane of every stream its own, the blocks the lanes' outputs in order, and
// a skip of k blocks the same as filling them.
TEST(Random, StreamsAndBlocks) {
  std::set<u32> first_words;
  for (u64 stream : {u64{0}, u64{1}, StreamNumber(1, 0), StreamNumber(12345, 14),
                     StreamNumber(4294967295u, 4294967295u)}) {
    const XoshiroLanes lanes = StreamStart(stream);
    for (u32 j = 0; j < kLanes; ++j) first_words.insert(lanes.w[0][j]);
  }
  EXPECT_EQ(first_words.size(), 5 * kLanes);

  XoshiroLanes lanes = StreamStart(StreamNumber(7, 3)), other = lanes;
  std::vector<u32> blocks(kLanes * 40), one_by_one;
  FillBlocksScalar(lanes, blocks.data(), 40);
  for (u32 b = 0; b < 40; ++b)
    for (u32 j = 0; j < kLanes; ++j) {
      Xoshiro128 g{{other.w[0][j], other.w[1][j], other.w[2][j], other.w[3][j]}};
      for (u32 step = 0; step < b; ++step) g.next();
      one_by_one.push_back(g.next());
    }
  EXPECT_EQ(blocks, one_by_one);
  const XoshiroLanes skipped = SkipBlocks(other, 40);
  for (u32 j = 0; j < kLanes; ++j)
    for (int w = 0; w < 4; ++w) EXPECT_EQ(skipped.w[w][j], lanes.w[w][j]);
}

}  // namespace
}  // namespace kirveth
