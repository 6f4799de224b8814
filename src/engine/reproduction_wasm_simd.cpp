// SPDX-License-Identifier: GPL-3.0-or-later
// Reproduction with the draws of a stretch formed four at a time, for the browser's
// WebAssembly SIMD build (the page loads it where the browser validates SIMD; see
// web/page/loading.js), in the manner of the AVX2 phase set: the generator k steps ahead is the
// affine map R(i + k) = A(k) * R(i) + C(k), so four lanes hold the draws at offsets 1 ... 4
// from a known state and step by A(4), C(4); each phase begins at the state the scalar loops
// reach there, and the results are those of the scalar reproduction draw for draw.
//
// What pays in the browser: the sexes and the segregation counted sixteen draws a step, the
// picks' draws and positions formed eight at a time (their counts still settled one pick
// after another: each depends on the ones before), and the families' draws formed four at a
// time and searched one by one with the guided search, which in V8 is faster than any
// vector search of the rows. The long source reads its draws from memory, as the scalar
// kernels do.
#include <wasm_simd128.h>

#include "engine/jump_table.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/reproduction_steps.h"

namespace kirveth {
namespace simd {
namespace {

inline v128_t Load(const u32* p) { return wasm_v128_load(p); }
inline v128_t Splat(u32 x) { return wasm_u32x4_splat(x); }

// The draws `first` ... `first` + 3 after state r (first >= 1, first + 3 < kJumps).
inline v128_t Lanes(u32 r, u32 first) {
  return wasm_i32x4_add(wasm_i32x4_mul(Load(kJump.a + first), Splat(r)), Load(kJump.c + first));
}

struct Step {
  v128_t a, c;
};
inline Step StepOf(u32 k) { return {Splat(kJump.a[k]), Splat(kJump.c[k])}; }
inline v128_t Forward(v128_t v, const Step& s) {
  return wasm_i32x4_add(wasm_i32x4_mul(v, s.a), s.c);
}

inline u32 Sum(v128_t v) {
  return wasm_u32x4_extract_lane(v, 0) + wasm_u32x4_extract_lane(v, 1) +
         wasm_u32x4_extract_lane(v, 2) + wasm_u32x4_extract_lane(v, 3);
}
inline u32 TopBits(v128_t v) { return wasm_i32x4_bitmask(v); }
inline u32 PopCount(u32 bits) { return static_cast<u32>(__builtin_popcount(bits)); }
constexpr u32 FirstDraws(u32 k) { return static_cast<u32>((u64{1} << k) - 1); }

// Sixteen draws a step, four vectors in flight; the lanes past a stretch's end belong to the
// next phase and are masked off.
struct Group {
  v128_t v[4];
  Step step;
  explicit Group(u32 r)
      : v{Lanes(r, 1), Lanes(r, 5), Lanes(r, 9), Lanes(r, 13)}, step(StepOf(16)) {}
  void next() {
    for (v128_t& x : v) x = Forward(x, step);
  }
  // Per lane, the group's draws at or above one half.
  v128_t upper() const {
    return wasm_i32x4_add(wasm_i32x4_add(wasm_u32x4_shr(v[0], 31), wasm_u32x4_shr(v[1], 31)),
                          wasm_i32x4_add(wasm_u32x4_shr(v[2], 31), wasm_u32x4_shr(v[3], 31)));
  }
  // One bit per draw of a per-lane mask, the group's first draw in bit 0.
  template <class Mask>
  u32 bits(Mask mask) const {
    return TopBits(mask(v[0])) | TopBits(mask(v[1])) << 4 | TopBits(mask(v[2])) << 8 |
           TopBits(mask(v[3])) << 12;
  }
};

inline v128_t Itself(v128_t x) { return x; }
inline v128_t BelowQuarter(v128_t x) { return wasm_u32x4_lt(x, Splat(kQuarter)); }

void UpperHalvesSplit(u32 r, const u32* counts, int parts, u32* upper) {
  Group g(r);
  v128_t acc = wasm_i32x4_splat(0);
  u32 pos = 0, end = 0, before = 0;
  for (int p = 0; p < parts; ++p) {
    end += counts[p];
    for (; end - pos >= 16; pos += 16) {
      acc = wasm_i32x4_add(acc, g.upper());
      g.next();
    }
    const u32 through = Sum(acc) + PopCount(g.bits(Itself) & FirstDraws(end - pos));
    upper[p] = through - before;
    before = through;
  }
}

void Quarters(u32 r, u32 count, u32& quarter, u32& half) {
  Group g(r);
  v128_t halves = wasm_i32x4_splat(0), quarters = halves;
  for (; count >= 16; count -= 16) {
    halves = wasm_i32x4_add(halves, g.upper());
    for (const v128_t& x : g.v) quarters = wasm_i32x4_sub(quarters, BelowQuarter(x));
    g.next();
  }
  const u32 tail = FirstDraws(count);
  half = Sum(halves) + PopCount(g.bits(Itself) & tail);
  quarter = Sum(quarters) + PopCount(g.bits(BelowQuarter) & tail);
}

// The families' draws four at a time, each searched with the guided search.
u32 Families(u32 r, u32 c, const FamilyTables::SearchRow& two, const FamilyTables::SearchRow& one) {
  const u32 pairs = c / 2;
  u32 total = 0;
  v128_t v = Lanes(r, 1);
  const Step step = StepOf(4);
  alignas(16) u32 d[4];
  u32 left = pairs;
  for (; left >= 4; left -= 4) {
    wasm_v128_store(d, v);
    total += FastSearch(two, d[0]) + FastSearch(two, d[1]) + FastSearch(two, d[2]) +
             FastSearch(two, d[3]);
    v = Forward(v, step);
  }
  wasm_v128_store(d, v);
  for (u32 i = 0; i < left; ++i) total += FastSearch(two, d[i]);
  // The draw after the pairs' is the next lane (left < 4 here).
  if (c & 1u) total += FastSearch(one, d[left]);
  return total;
}

// Picks, eight at a time: the draws and positions formed in two vectors and stored, and the
// counts settled from memory one pick after another, since each pick depends on the counts
// that the picks before it left. While the 12 and 11 are few, a vector of picks whose
// positions all lie at or above them leaves them alone and is passed over.
//
// A pick lowers a count by one where its position is below it. Written as a subtraction of
// the compare, V8 makes that a compare, a set and a subtract, three cycles of the chain from
// one pick to the next; as a choice between the count and the count less one it is a
// compare and a conditional move, two. The compiler would fold the choice back into the
// subtraction, so the count less one is passed through an empty asm statement, which it
// cannot see into.
inline void Settle(u32 pos, u32& b12, u32& ba1) {
  u32 b12_less = b12 - 1, ba1_less = ba1 - 1;
  __asm__("" : "+r"(b12_less));
  __asm__("" : "+r"(ba1_less));
  b12 = pos < b12 ? b12_less : b12;
  ba1 = pos < ba1 ? ba1_less : ba1;
}

void Picks(u32 r, u32 n, u32 count, u32& c12, u32& ca1) {
  if (count == 0 || ca1 == 0) return;
  const Step step = StepOf(8);
  v128_t v0 = Lanes(r, 1), v1 = Lanes(r, 5);
  // Lane j of the eight picks among n - j.
  v128_t nv0 = wasm_i32x4_sub(Splat(n), wasm_i32x4_make(0, 1, 2, 3));
  v128_t nv1 = wasm_i32x4_sub(nv0, Splat(4));
  const v128_t eight = Splat(8);
  u32 b12 = c12, ba1 = ca1;
  alignas(16) u32 pos[8];
  for (;;) {
    // Uniform positions below n, n - 1, ...: a 32-bit product, wrapping as the scalar one,
    // so every position is below 1024 and the signed compare below is exact.
    const v128_t p0 = wasm_u32x4_shr(wasm_i32x4_mul(wasm_u32x4_shr(v0, 10), nv0), 22);
    const v128_t p1 = wasm_u32x4_shr(wasm_i32x4_mul(wasm_u32x4_shr(v1, 10), nv1), 22);
    const u32 lanes = count < 8 ? count : 8;
    bool settle = true;
    if (ba1 <= (n >> 5)) {
      const v128_t limit = Splat(ba1);
      const u32 below = TopBits(wasm_i32x4_gt(limit, p0)) | TopBits(wasm_i32x4_gt(limit, p1)) << 4;
      settle = (below & FirstDraws(lanes)) != 0;
    }
    if (settle) {
      wasm_v128_store(pos, p0);
      wasm_v128_store(pos + 4, p1);
      if (lanes == 8) {  // a count the compiler knows, so that it unrolls the loop
        for (u32 j = 0; j < 8; ++j) Settle(pos[j], b12, ba1);
      } else {
        for (u32 j = 0; j < lanes; ++j) Settle(pos[j], b12, ba1);
      }
    }
    count -= lanes;
    if (count == 0) break;
    n -= 8;
    nv0 = wasm_i32x4_sub(nv0, eight);
    nv1 = wasm_i32x4_sub(nv1, eight);
    v0 = Forward(v0, step);
    v1 = Forward(v1, step);
  }
  c12 = b12;
  ca1 = ba1;
}

}  // namespace
}  // namespace simd

namespace phases {

// The program's source with its stretches of draws formed four at a time.
struct ClassicWasmSimd {
  using Cursor = u32;
  static constexpr u32 kPickDraws = 1;

  static void Picks(u32& r, u32 n, u32 count, u32& c12, u32& ca1) {
    simd::Picks(r, n, count, c12, ca1);
    r = SkipDraws(r, count);
  }
  static u32 LastPick(u32 r, u32 n) { return UniformPosition(r, n); }
  static u32 Families(u32& r, u32 c, const SearchRow& two, const SearchRow& one) {
    const u32 total = simd::Families(r, c, two, one);
    r = SkipDraws(r, c / 2 + (c & 1u));
    return total;
  }
  static u32 UpperHalves(u32& r, u32 count) {
    u32 hi = 0;
    UpperHalvesSplit(r, &count, 1, &hi);
    return hi;
  }
  static void UpperHalvesSplit(u32& r, const u32* counts, int parts, u32* upper) {
    simd::UpperHalvesSplit(r, counts, parts, upper);
    u64 total = 0;
    for (int p = 0; p < parts; ++p) total += counts[p];
    r = SkipDraws(r, total);
  }
  static void Quarters(u32& r, u32 count, u32& quarter, u32& half) {
    simd::Quarters(r, count, quarter, half);
    r = SkipDraws(r, count);
  }
};

}  // namespace phases

void ReproductionWasmSimd(Series& s) {
  Reproduce<phases::ClassicWasmSimd, phases::XoshiroScalar>(s, false);
}

}  // namespace kirveth
