// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/wide.h"

#include <gtest/gtest.h>

#include <vector>

namespace kirveth {
namespace {

constexpr u64 kOnes = ~u64{0};

// The pair form on its own, where no other form is there to compare with: products, carries
// across the words and roundings to double worked out by hand.
TEST(Wide, PairProducts) {
  struct Case {
    u64 a, b, hi, lo;
  };
  for (const Case& c : std::vector<Case>{
           {0, kOnes, 0, 0},
           {kOnes, 1, 0, kOnes},
           {u64{1} << 32, u64{1} << 32, 1, 0},
           {kOnes, kOnes, kOnes - 1, 1},
           {0xFFFFFFFF00000001u, kOnes, 0xFFFFFFFF00000000u, 0xFFFFFFFFu},
           {0xDEADBEEFCAFEBABEu, 0x0123456789ABCDEFu, 0xFD5BDEEEB2A01Du, 0x7EB689F4EA447D62u},
       }) {
    const U128Pair p = MulWidePair(c.a, c.b);
    EXPECT_EQ(High64(p), c.hi) << std::hex << c.a << " * " << c.b;
    EXPECT_EQ(Low64(p), c.lo) << std::hex << c.a << " * " << c.b;
  }
}

TEST(Wide, PairCarriesAndShifts) {
  const U128Pair low_ones{kOnes};
  EXPECT_EQ(low_ones + 1, MakeU128Pair(1, 0));
  EXPECT_EQ(MakeU128Pair(1, 0) - 1, low_ones);
  EXPECT_EQ(U128Pair{0} - 1, MakeU128Pair(kOnes, kOnes));
  EXPECT_EQ(MakeU128Pair(kOnes, kOnes) + 1, U128Pair{0});
  const U128Pair x = MakeU128Pair(0x8000000000000001u, 0x8000000000000001u);
  EXPECT_EQ(x << 0, x);
  EXPECT_EQ(x << 1, MakeU128Pair(3, 2));
  EXPECT_EQ(x << 64, MakeU128Pair(0x8000000000000001u, 0));
  EXPECT_EQ(x << 127, MakeU128Pair(u64{1} << 63, 0));
  EXPECT_EQ(x >> 1, MakeU128Pair(0x4000000000000000u, 0xC000000000000000u));
  EXPECT_EQ(x >> 63, MakeU128Pair(1, 3));
  EXPECT_EQ(x >> 64, U128Pair{0x8000000000000001u});
  EXPECT_EQ(x >> 127, U128Pair{1});
  EXPECT_LT(MakeU128Pair(0, kOnes), MakeU128Pair(1, 0));
  EXPECT_GT(MakeU128Pair(2, 0), MakeU128Pair(1, kOnes));
  EXPECT_FALSE(static_cast<bool>(U128Pair{0}));
  EXPECT_TRUE(static_cast<bool>(MakeU128Pair(1, 0)));
}

TEST(Wide, PairToDoubleRoundsToNearestEven) {
  struct Case {
    u64 hi, lo;
    double nearest;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, 0.0},
           {0, (u64{1} << 53) - 1, 0x1.fffffffffffffp+52},    // the last exact one
           {0, (u64{1} << 53) + 1, 0x1.0000000000000p+53},    // a tie, to even (down)
           {0, (u64{1} << 53) + 3, 0x1.0000000000002p+53},    // a tie, to even (up)
           {0, kOnes, 0x1p+64},                               // up into the next power
           {1, 0x800, 0x1.0000000000000p+64},                 // a tie across the words
           {1, 0x801, 0x1.0000000000001p+64},                 // just above the tie
           {1, 0x1800, 0x1.0000000000002p+64},                // a tie, to even (up)
           {0x8000000000000400u, 0, 0x1.0000000000000p+127},  // a tie in the high word
           {0x8000000000000400u, 1, 0x1.0000000000001p+127},  // decided by the last bit
           {0x100000000000000u, 0x100001, 0x1p+120},
           {0x27E41B32u, 0x46BEC9B16E398115u, 0x1.3f20d99235f65p+93},
           {kOnes, kOnes, 0x1p+128},
       }) {
    EXPECT_EQ(ToDouble(MakeU128Pair(c.hi, c.lo)), c.nearest) << std::hex << c.hi << " " << c.lo;
  }
}

#if defined(__SIZEOF_INT128__)
// Both forms on the same inputs: every operation gives the same 128 bits and the same double.
bool Same(U128Pair p, U128Native n) { return High64(p) == High64(n) && Low64(p) == Low64(n); }
U128Pair MakePair(U128Native n) { return MakeU128Pair(High64(n), Low64(n)); }

TEST(Wide, PairAndCompilerTypeAgree) {
  u64 state = 0x853C49E6748FEA9Bu;
  auto next = [&state] {  // SplitMix64: well-mixed words of every bit pattern
    u64 z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  for (int i = 0; i < 20000; ++i) {
    // Words cut to random widths, so that every length of number is met, with the bits about
    // a double's rounding point set to a tie or next to one on every fourth.
    const int cut_a = static_cast<int>(next() % 128), cut_b = static_cast<int>(next() % 128);
    U128Native na = MakeU128Native(next(), next()) >> cut_a;
    const U128Native nb = MakeU128Native(next(), next()) >> cut_b;
    if (i % 4 == 0 && cut_a < 74) {
      const int dropped = 128 - cut_a - 53;
      na = (na >> dropped << dropped) | (U128Native{1} << (dropped - 1));
      na += static_cast<U128Native>(next() % 3) - 1;  // below, at or above the tie
    }
    const U128Pair pa = MakePair(na), pb = MakePair(nb);
    const int shift = static_cast<int>(next() % 128);
    const u64 x = next() >> (next() % 64), y = next() >> (next() % 64);
    ASSERT_TRUE(Same(MulWidePair(x, y), MulWideNative(x, y))) << std::hex << x << " " << y;
    ASSERT_TRUE(Same(pa + pb, na + nb));
    ASSERT_TRUE(Same(pa - pb, na - nb));
    ASSERT_TRUE(Same(pa & pb, na & nb));
    ASSERT_TRUE(Same(pa | pb, na | nb));
    ASSERT_TRUE(Same(pa ^ pb, na ^ nb));
    ASSERT_TRUE(Same(pa << shift, na << shift)) << shift;
    ASSERT_TRUE(Same(pa >> shift, na >> shift)) << shift;
    ASSERT_EQ(pa < pb, na < nb);
    ASSERT_EQ(pa == pb, na == nb);
    ASSERT_EQ(ToDouble(pa), ToDouble(na)) << std::hex << High64(na) << " " << Low64(na);
  }
}
#endif

}  // namespace
}  // namespace kirveth
