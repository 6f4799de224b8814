// SPDX-License-Identifier: GPL-3.0-or-later
// The phase sets of a reproduction: the same phases (picks, families, segregation, sexes),
// each read from a source's position, in a scalar and an AVX2 form for each source.
//
// Every phase set has the same members:
//   Cursor                    a position in the source's draws
//   kPickDraws                draws per pick (the long source's picks may read more)
//   Picks(c, n, count, c12, ca1)
//                             `count` picks by position among n individuals, one fewer after
//                             each, of which the first c12 are 12 and the first ca1 are 12 or
//                             11; lowers c12 and ca1 as the picks take them
//   LastPick(c, n)            the position among n that the pick just before c reads
//   Families(c, m, two, one)  total family size of m matings: m / 2 searches of `two`, then
//                             one of `one` when m is odd
//   UpperHalves(c, count)     the number of the next `count` draws at or above one half
//   UpperHalvesSplit(c, counts, parts, upper)
//                             the same for stretches that follow one another
//   Quarters(c, count, quarter, half)
//                             draws below a quarter, and at or above one half
// and each function moves the cursor past exactly the draws it read. The scalar forms make
// the draws one after another; the AVX2 forms (reproduction_avx2.cpp, only where
// Avx2Available()) give the same results draw for draw.
#pragma once

#include "engine/poisson.h"
#include "engine/series.h"
#include "engine/streams.h"

namespace kirveth::phases {

using SearchRow = FamilyTables::SearchRow;

// The program's source, one draw after another from the generator state.
struct ClassicScalar {
  using Cursor = u32;
  static constexpr u32 kPickDraws = 1;

  static u32 Next(u32& r) { return r = r * kMultiplier + 1u; }

  static void Picks(u32& r, u32 n, u32 count, u32& c12, u32& ca1) {
    for (; count != 0; --count, --n) {
      const u32 pos = UniformPosition(Next(r), n);
      c12 -= pos < c12;
      ca1 -= pos < ca1;
    }
  }
  static u32 LastPick(u32 r, u32 n) { return UniformPosition(r, n); }
  static u32 Families(u32& r, u32 c, const SearchRow& two, const SearchRow& one) {
    u32 total = 0;
    for (; c > 1; c -= 2) total += FastSearch(two, Next(r));
    if (c > 0) total += FastSearch(one, Next(r));
    return total;
  }
  static u32 UpperHalves(u32& r, u32 count) {
    u32 hi = 0;
    for (u32 i = 0; i < count; ++i) hi += Next(r) >> 31;
    return hi;
  }
  static void UpperHalvesSplit(u32& r, const u32* counts, int parts, u32* upper) {
    for (int p = 0; p < parts; ++p) upper[p] = UpperHalves(r, counts[p]);
  }
  static void Quarters(u32& r, u32 count, u32& quarter, u32& half) {
    quarter = half = 0;
    for (u32 i = 0; i < count; ++i) {
      const u32 x = Next(r);
      quarter += x < kQuarter;
      half += x >> 31;
    }
  }
};

// The program's source with the stretches of draws formed eight at a time by jumps.
struct ClassicAvx2 {
  using Cursor = u32;
  static constexpr u32 kPickDraws = 1;

  static void Picks(u32& r, u32 n, u32 count, u32& c12, u32& ca1);
  static u32 LastPick(u32 r, u32 n) { return UniformPosition(r, n); }
  static u32 Families(u32& r, u32 c, const SearchRow& two, const SearchRow& one);
  static u32 UpperHalves(u32& r, u32 count);
  static void UpperHalvesSplit(u32& r, const u32* counts, int parts, u32* upper);
  static void Quarters(u32& r, u32 count, u32& quarter, u32& half);
};

// A position in the long source's draws of one reproduction.
struct DrawCursor {
  DrawBuffer* buffer;
  u64 index = 0;  // draws of the reproduction read so far

  const u32* take(u64 count) {
    const u32* d = buffer->at(index, count);
    index += count;
    return d;
  }
};

// The long source: the same phases on draws that the buffer holds, given as the kernels that
// read them from memory (the scalar ones below, or the AVX2 ones). A pick reads one draw,
// unless its draw is refused (see PickBelow); the kernels make picks until the first one whose
// draw might be refused, which is made here, the same on every path.
template <class Kernels>
struct Buffered {
  using Cursor = DrawCursor;
  static constexpr u32 kPickDraws = 1;

  // The picks wait on their chain of compares, so the blocks of the phases after them are
  // filled meanwhile where the kernels can (see DrawBuffer::plan_ahead); the same blocks
  // are filled on every path, whichever fills them.
  static void Picks(DrawCursor& c, u32 n, u32 count, u32& c12, u32& ca1) {
    DrawBuffer& b = *c.buffer;
    const u64 goal = b.plan_ahead(c.index, count);
    while (count != 0) {
      const u32* d = b.at(c.index, count);
      AheadFill ahead = b.ahead(goal);
      const u32 made = Kernels::Picks(d, n, count, c12, ca1, ahead);
      b.took(ahead);
      c.index += made;
      n -= made;
      count -= made;
      if (count == 0) break;
      const u32 pos = PickBelow(n, [&c] { return *c.take(1); });
      c12 -= pos < c12;
      ca1 -= pos < ca1;
      --n;
      --count;
    }
    b.fill_blocks(goal);
  }
  static u32 LastPick(const DrawCursor& c, u32 n) {
    // The last draw a pick reads is the one it keeps.
    return PickedPosition(PickProduct(*c.buffer->at(c.index - 1, 1), n));
  }
  static u32 Families(DrawCursor& c, u32 m, const SearchRow& two, const SearchRow& one) {
    return Kernels::Families(c.take(m / 2 + (m & 1u)), m, two, one);
  }
  static u32 UpperHalves(DrawCursor& c, u32 count) {
    return Kernels::UpperHalves(c.take(count), count);
  }
  static void UpperHalvesSplit(DrawCursor& c, const u32* counts, int parts, u32* upper) {
    u64 total = 0;
    for (int p = 0; p < parts; ++p) total += counts[p];
    Kernels::UpperHalvesSplit(c.take(total), counts, parts, upper);
  }
  static void Quarters(DrawCursor& c, u32 count, u32& quarter, u32& half) {
    Kernels::Quarters(c.take(count), count, quarter, half);
  }
};

// One draw after another from memory.
struct ScalarKernels {
  // Picks until the first draw that might be refused; returns the number made. Fills nothing
  // ahead: the caller fills those blocks after the picks.
  static u32 Picks(const u32* d, u32 n, u32 count, u32& c12, u32& ca1, AheadFill&) {
    for (u32 k = 0; k < count; ++k, --n) {
      const u64 product = PickProduct(d[k], n);
      if (MayRefuse(product, n)) return k;
      const u32 pos = PickedPosition(product);
      c12 -= pos < c12;
      ca1 -= pos < ca1;
    }
    return count;
  }
  static u32 Families(const u32* d, u32 c, const SearchRow& two, const SearchRow& one) {
    u32 total = 0;
    for (; c > 1; c -= 2) total += FastSearch(two, *d++);
    if (c > 0) total += FastSearch(one, *d);
    return total;
  }
  static u32 UpperHalves(const u32* d, u32 count) {
    u32 hi = 0;
    for (u32 i = 0; i < count; ++i) hi += d[i] >> 31;
    return hi;
  }
  static void UpperHalvesSplit(const u32* d, const u32* counts, int parts, u32* upper) {
    for (int p = 0; p < parts; ++p) {
      upper[p] = UpperHalves(d, counts[p]);
      d += counts[p];
    }
  }
  static void Quarters(const u32* d, u32 count, u32& quarter, u32& half) {
    quarter = half = 0;
    for (u32 i = 0; i < count; ++i) {
      quarter += d[i] < kQuarter;
      half += d[i] >> 31;
    }
  }
};

// The AVX2 kernels, with the same signatures as ScalarKernels.
struct Avx2Kernels {
  static u32 Picks(const u32* d, u32 n, u32 count, u32& c12, u32& ca1, AheadFill& ahead);
  static u32 Families(const u32* d, u32 c, const SearchRow& two, const SearchRow& one);
  static u32 UpperHalves(const u32* d, u32 count);
  static void UpperHalvesSplit(const u32* d, const u32* counts, int parts, u32* upper);
  static void Quarters(const u32* d, u32 count, u32& quarter, u32& half);
};

using XoshiroScalar = Buffered<ScalarKernels>;
using XoshiroAvx2 = Buffered<Avx2Kernels>;

}  // namespace kirveth::phases
