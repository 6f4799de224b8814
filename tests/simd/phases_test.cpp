// SPDX-License-Identifier: GPL-3.0-or-later
// Each stretch of the AVX2 reproduction against the same draws made one at a time with the
// generator's definition, at the lengths where vectors begin and end and beyond the jump
// table, and at the pick sizes where the product wraps.
#include <gtest/gtest.h>

#include <vector>

#include "control/replies.h"
#include "engine/phases.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/reproduction_avx2.h"

namespace kirveth {
namespace {

using phases::ClassicAvx2;

class PhasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Avx2Available()) GTEST_SKIP() << "this processor has no AVX2";
  }
};

const u32 kStates[] = {0u, 1u, 12345u, 2147483648u, 4294967295u, 3277404108u};
const u32 kLengths[] = {0,  1,  2,  7,   8,   9,   15,   16,   17,   31,   32,   33,
                        63, 64, 65, 255, 256, 257, 1023, 1024, 1025, 5000, 70001};

TEST_F(PhasesTest, SkipIsTheChainOfDraws) {
  for (u32 r0 : kStates) {
    u32 r = r0;
    for (u32 k = 0; k <= 70001; ++k) {
      if (k == 0 || k == 1023 || k == 1024 || k == 5000 || k == 70001) {
        ASSERT_EQ(avx2::Skip(r0, k), r) << r0 << " " << k;
      }
      Draw(r);
    }
  }
}

TEST_F(PhasesTest, CountsOfHalvesAndQuarters) {
  for (u32 r0 : kStates)
    for (u32 k : kLengths) {
      u32 r = r0, upper = 0, quarter = 0, half = 0;
      for (u32 i = 0; i < k; ++i) {
        const u32 x = Draw(r);
        upper += x >= kHalf;
        quarter += x < kQuarter;
      }
      half = upper;
      u32 cursor = r0;
      EXPECT_EQ(ClassicAvx2::UpperHalves(cursor, k), upper) << r0 << " " << k;
      EXPECT_EQ(cursor, r);
      u32 q = 0, h = 0;
      cursor = r0;
      ClassicAvx2::Quarters(cursor, k, q, h);
      EXPECT_EQ(cursor, r);
      EXPECT_EQ(q, quarter) << r0 << " " << k;
      EXPECT_EQ(h, half) << r0 << " " << k;
    }
}

// Stretches that follow one another, counted in one pass, as each counted on its own; with
// empty ones and with boundaries inside and at the ends of the groups of draws.
TEST_F(PhasesTest, HalvesOfStretchesInARow) {
  const u32 lengths[] = {0, 1, 5, 8, 31, 32, 33, 100, 1025};
  for (u32 r0 : kStates)
    for (u32 a : lengths)
      for (u32 b : lengths)
        for (u32 c : {0u, 3u, 32u, 77u}) {
          const u32 counts[3] = {a, b, c};
          u32 want[3], got[3];
          u32 r = r0;
          for (int p = 0; p < 3; ++p) {
            want[p] = 0;
            for (u32 i = 0; i < counts[p]; ++i) want[p] += Draw(r) >= kHalf;
          }
          u32 cursor = r0;
          ClassicAvx2::UpperHalvesSplit(cursor, counts, 3, got);
          ASSERT_EQ(cursor, r);
          for (int p = 0; p < 3; ++p)
            ASSERT_EQ(got[p], want[p]) << r0 << " " << a << " " << b << " " << c << " " << p;
        }
}

// Families against the plain table search of the Poisson rows, for small, default and
// large means (the large ones reach the top sizes and the guide's shared buckets).
TEST_F(PhasesTest, FamiliesAreTheTableSearches) {
  for (const char* deviations : {"2 4", "-100 -100", "100 300", "-90 500"}) {
    Series s;
    GetParameterValues({"200", deviations, "0"}, s, s);
    Poisson(s, s);
    for (int f = 0; f < 3; ++f)
      for (int g = 0; g < 3; ++g)
        for (u32 r0 : kStates)
          for (u32 c : kLengths) {
            u32 r = r0, total = 0, left = c;
            for (; left > 1; left -= 2) total += TableSearch(s.pi2[f][g], Draw(r));
            if (left > 0) total += TableSearch(s.pi[f][g], Draw(r));
            u32 cursor = r0;
            ASSERT_EQ(ClassicAvx2::Families(cursor, c, s.two[f][g], s.one[f][g]), total)
                << deviations << " " << f << g << " " << r0 << " " << c;
            ASSERT_EQ(cursor, r);
          }
  }
}

// The state whose k-th draw is d: the generator run backwards.
u32 StateBefore(u32 d, u32 k) {
  u32 inverse = kMultiplier;  // Newton's iteration for the inverse modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - kMultiplier * inverse;
  for (u32 i = 0; i < k; ++i) d = (d - 1u) * inverse;
  return d;
}

// Draws that fall on a threshold of a two-family row, or next to it, searched eight at a
// time: as the first draw of a vector and as the last draw of a stretch in its final lanes.
TEST_F(PhasesTest, FamiliesAtTheThresholds) {
  for (const char* deviations : {"2 4", "-100 -100", "100 300", "-90 500"}) {
    Series s;
    GetParameterValues({"200", deviations, "0"}, s, s);
    Poisson(s, s);
    for (int f = 0; f < 3; ++f)
      for (int g = 0; g < 3; ++g)
        for (int k = 0; k < 21; ++k)
          for (u32 d : {s.pi2[f][g][k] - 1u, s.pi2[f][g][k], s.pi2[f][g][k] + 1u})
            for (u32 at : {1u, 9u, 16u})
              for (u32 c : {18u, 32u, 33u}) {
                const u32 r0 = StateBefore(d, at);
                u32 r = r0, total = 0, left = c;
                for (; left > 1; left -= 2) total += TableSearch(s.pi2[f][g], Draw(r));
                if (left > 0) total += TableSearch(s.pi[f][g], Draw(r));
                u32 cursor = r0;
                ASSERT_EQ(ClassicAvx2::Families(cursor, c, s.two[f][g], s.one[f][g]), total)
                    << deviations << " " << f << g << " entry " << k << " draw " << d << " at "
                    << at << " c " << c;
              }
  }
}

// Picks among n individuals with c12 heterozygotes and ca1 - c12 homozygotes 11.
struct PickCase {
  u32 n, count, c12, ca1;
};

TEST_F(PhasesTest, PicksLowerTheCountsAsOnePickAfterAnother) {
  const PickCase cases[] = {
      {1, 1, 0, 1},
      {1, 1, 1, 1},
      {2, 1, 0, 0},
      {9, 9, 3, 5},
      {260, 60, 1, 1},
      {260, 60, 0, 3},
      {260, 60, 30, 130},
      {260, 60, 200, 259},
      {260, 60, 0, 260},
      {400, 200, 2, 2},
      {400, 200, 190, 390},
      {1024, 1000, 5, 600},
      {1025, 500, 1, 700},
      {2000, 1999, 3, 1500},
      {5000, 3000, 1200, 1300},
      {70000, 65000, 35000, 69000},
      {4294967295u, 20, 1000, 4000000000u},
      {100000, 3000, 1000, 2000},
      {100000, 3000, 0, 1500},  // few, yet above any position
  };
  for (const PickCase& c : cases)
    for (u32 r0 : kStates) {
      u32 r = r0, c12 = c.c12, ca1 = c.ca1;
      for (u32 i = 0; i < c.count; ++i) {
        const Pick pick = PickByPosition(UniformPosition(Draw(r), c.n - i), c12, ca1 - c12);
        if (pick == Pick::G12) {
          --c12;
          --ca1;
        } else if (pick == Pick::G11) {
          --ca1;
        }
      }
      u32 got12 = c.c12, gota1 = c.ca1, cursor = r0;
      ClassicAvx2::Picks(cursor, c.n, c.count, got12, gota1);
      EXPECT_EQ(cursor, r);
      EXPECT_EQ(got12, c12) << c.n << " " << c.count << " " << c.c12 << " " << c.ca1 << " " << r0;
      EXPECT_EQ(gota1, ca1) << c.n << " " << c.count << " " << c.c12 << " " << c.ca1 << " " << r0;
    }
}

// The long source's AVX2 kernels against its scalar ones on the same draws in memory: the
// stretch lengths where vectors begin and end, and picks among up to 2^31 - 1, where the
// positions read all 64 bits.
TEST_F(PhasesTest, LongSourceKernelsAreTheScalarOnes) {
  std::vector<u32> draws(2 * 70001 + 64);
  XoshiroLanes lanes = StreamStart(StreamNumber(99, 1));
  FillBlocksScalar(lanes, draws.data(), draws.size() / kLanes);
  Series s;
  SetParameters({.d12 = 100, .d11 = 300, .delay = 0}, s, s);
  Poisson(s, s);
  for (u32 offset : {0u, 1u, 7u, 13u})
    for (u32 k : kLengths) {
      const u32* d = draws.data() + offset;
      using Scalar = phases::ScalarKernels;
      using Vector = phases::Avx2Kernels;
      ASSERT_EQ(Vector::UpperHalves(d, k), Scalar::UpperHalves(d, k)) << offset << " " << k;
      u32 q1 = 0, h1 = 0, q2 = 0, h2 = 0;
      Scalar::Quarters(d, k, q1, h1);
      Vector::Quarters(d, k, q2, h2);
      ASSERT_EQ(q1, q2) << offset << " " << k;
      ASSERT_EQ(h1, h2) << offset << " " << k;
      const u32 counts[3] = {k / 3, k / 2, k - k / 3 - k / 2};
      u32 u1[3], u2[3];
      Scalar::UpperHalvesSplit(d, counts, 3, u1);
      Vector::UpperHalvesSplit(d, counts, 3, u2);
      for (int p = 0; p < 3; ++p) ASSERT_EQ(u1[p], u2[p]) << offset << " " << k << " " << p;
      for (int f = 0; f < 3; ++f)
        for (int g = 0; g < 3; ++g)
          ASSERT_EQ(Vector::Families(d, k, s.two[f][g], s.one[f][g]),
                    Scalar::Families(d, k, s.two[f][g], s.one[f][g]))
              << offset << " " << k << " " << f << g;
    }
  const PickCase cases[] = {
      {1, 1, 0, 1},
      {9, 9, 3, 5},
      {260, 60, 1, 1},
      {260, 60, 200, 259},
      {2000, 1999, 3, 1500},
      {100000, 3000, 0, 1500},
      {100000, 65000, 35000, 69000},
      {2147483647u, 70000, 1000, 2000000000u},
      {2147483647u, 7, 2147480000u, 2147483647u},
  };
  for (const PickCase& c : cases)
    for (u32 offset : {0u, 2u, 6u}) {
      const u32* d = draws.data() + offset;
      u32 a12 = c.c12, aa1 = c.ca1, b12 = c.c12, ba1 = c.ca1;
      // The vector kernel fills blocks ahead as it goes: they are the lanes' next blocks.
      XoshiroLanes ahead_lanes = StreamStart(StreamNumber(3, offset)), scalar_lanes = ahead_lanes;
      std::vector<u32> ahead_draws(kLanes * 50), scalar_draws(ahead_draws.size());
      AheadFill none{&scalar_lanes, nullptr, 0}, ahead{&ahead_lanes, ahead_draws.data(), 50};
      const u32 made = phases::ScalarKernels::Picks(d, c.n, c.count, a12, aa1, none);
      EXPECT_EQ(phases::Avx2Kernels::Picks(d, c.n, c.count, b12, ba1, ahead), made) << c.n;
      EXPECT_EQ(a12, b12) << c.n << " " << c.count << " " << offset;
      EXPECT_EQ(aa1, ba1) << c.n << " " << c.count << " " << offset;
      const u64 filled = 50 - ahead.blocks;
      EXPECT_EQ(ahead.out, ahead_draws.data() + kLanes * filled);
      EXPECT_LE(filled, DrawBuffer::kAheadPerEightPicks * ((made + 7) / 8));
      FillBlocksScalar(scalar_lanes, scalar_draws.data(), filled);
      EXPECT_EQ(ahead_draws, scalar_draws) << c.n << " " << c.count << " " << offset;
      for (int w = 0; w < 4; ++w)
        for (u32 j = 0; j < kLanes; ++j) ASSERT_EQ(ahead_lanes.w[w][j], scalar_lanes.w[w][j]);
    }
}

// Whole pick phases of the long source, refused draws included: at n = 3 * 2^29 + 1 a
// quarter of the draws are refused, and a pick's draws are read one after another as the
// rule says, on both paths. Both fill the same blocks ahead, and what the picks leave unread
// is carried over as the stream's next draws.
TEST_F(PhasesTest, LongSourcePicksReadAnotherDrawWhenRefused) {
  const PickCase cases[] = {
      {1610612737u, 300, 800000000u, 1600000000u},
      {1610612737u, 9, 1000, 1610612737u},
      {100000, 3000, 1000, 2000},
      {100000, 3000, 0, 0},
  };
  for (const PickCase& c : cases)
    for (u32 expect : {0u, 30u, 1000u}) {
      const XoshiroLanes lanes = StreamStart(StreamNumber(5, 2));
      std::vector<u32> draws(kLanes * (c.count / 4 + kCarryBlocks + 2));
      XoshiroLanes stream = lanes;
      FillBlocksScalar(stream, draws.data(), draws.size() / kLanes);
      u32 r12 = c.c12, ra1 = c.ca1;
      u64 read = 0;
      for (u32 i = 0; i < c.count; ++i) {
        const u32 pos = PickBelow(c.n - i, [&] { return draws.at(read++); });
        const Pick pick = PickByPosition(pos, r12, ra1 - r12);
        r12 -= pick == Pick::G12;
        ra1 -= pick != Pick::G22;
      }
      DrawCarry carried[2];
      XoshiroLanes after[2] = {lanes, lanes};
      for (bool avx2 : {false, true}) {
        DrawCarry& carry = carried[avx2];
        carry.expect = expect;
        DrawBuffer buffer;
        buffer.begin(after[avx2], carry, avx2);
        phases::DrawCursor cursor{&buffer};
        u32 c12 = c.c12, ca1 = c.ca1;
        if (avx2) {
          phases::XoshiroAvx2::Picks(cursor, c.n, c.count, c12, ca1);
        } else {
          phases::XoshiroScalar::Picks(cursor, c.n, c.count, c12, ca1);
        }
        EXPECT_EQ(cursor.index, read) << c.n << " " << avx2;
        EXPECT_EQ(c12, r12) << c.n << " " << avx2;
        EXPECT_EQ(ca1, ra1) << c.n << " " << avx2;
        const u64 used = buffer.finish(cursor.index);
        EXPECT_EQ(used, (read + kLanes - 1) / kLanes);
        EXPECT_LE(carry.blocks, kCarryBlocks);
        const u32* next = draws.data() + kLanes * used;
        for (u32 k = 0; k < kLanes * carry.blocks; ++k) ASSERT_EQ(carry.draws[k], next[k]) << k;
      }
      EXPECT_EQ(carried[0].blocks, carried[1].blocks) << c.n << " " << expect;
      for (int w = 0; w < 4; ++w)
        for (u32 j = 0; j < kLanes; ++j) ASSERT_EQ(after[0].w[w][j], after[1].w[w][j]);
    }
}

}  // namespace
}  // namespace kirveth
