// SPDX-License-Identifier: GPL-3.0-or-later
// Reproduction with the draws of a stretch formed side by side instead of one after another.
//
// The generator k steps ahead is the affine map R(i + k) = A(k) * R(i) + C(k), so the draws
// of a stretch need no chain: eight lanes hold the draws at offsets 1 ... 8 from a known
// state and step by A(8), C(8). The phases of a reproduction (picks, families, segregation,
// sexes) read fixed numbers of draws, known when the phase starts, so each phase begins at
// a state computed by one jump from the previous one, and the results are those of the
// scalar reproduction draw for draw.
//
// Only the functions marked KIRVETH_AVX2 use AVX2, and they run only where the processor has
// it (see reproduction_dispatch.cpp); the rest of the file, and the out-of-line copy of every
// inline function it includes, is compiled for the baseline processor.
#include "engine/reproduction_avx2.h"

#include <immintrin.h>

#include <cstddef>

#include "engine/jump_table.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/reproduction_steps.h"

#define KIRVETH_AVX2 __attribute__((target("avx2,popcnt")))

namespace kirveth::avx2 {
namespace {

KIRVETH_AVX2 inline __m256i LoadU(const u32* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KIRVETH_AVX2 inline __m256i Broadcast(u32 x) { return _mm256_set1_epi32(static_cast<int>(x)); }

// The draws `first` ... `first` + 7 after state r (first >= 1, first + 7 < kJumps).
KIRVETH_AVX2 inline __m256i Lanes(u32 r, u32 first) {
  const __m256i rv = _mm256_set1_epi32(static_cast<int>(r));
  return _mm256_add_epi32(_mm256_mullo_epi32(LoadU(kJump.a + first), rv), LoadU(kJump.c + first));
}

// Every lane `k` draws further on.
struct Step {
  __m256i a, c;
};
KIRVETH_AVX2 inline Step StepOf(u32 k) {
  return {_mm256_set1_epi32(static_cast<int>(kJump.a[k])),
          _mm256_set1_epi32(static_cast<int>(kJump.c[k]))};
}
KIRVETH_AVX2 inline __m256i Forward(__m256i v, const Step& s) {
  return _mm256_add_epi32(_mm256_mullo_epi32(v, s.a), s.c);
}

KIRVETH_AVX2 inline u32 Sum(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return static_cast<u32>(_mm_cvtsi128_si32(s));
}

// The top bits of the lanes, lane 0 in bit 0.
KIRVETH_AVX2 inline u32 TopBits(__m256i v) {
  return static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
}

// Bits of the first `lanes` lanes, lanes <= 8.
constexpr u32 LowLanes(u32 lanes) { return (1u << lanes) - 1u; }

KIRVETH_AVX2 inline u32 PopCount(u32 bits) { return static_cast<u32>(__builtin_popcount(bits)); }

}  // namespace

u32 Skip(u32 r, u64 count) { return SkipDraws(r, count); }

// Sexes and segregation: a count of the draws in a range does not depend on the order in
// which the draws are looked at, so four vectors in flight take 32 draws a step, and the
// generator's chain of multiplies is a quarter as long. The draws counted are exactly those
// of the stretch: the lanes past its end belong to the next phase and are masked off, in
// one step without a branch per lane.
struct Group {
  __m256i v[4];  // the draws pos + 1 ... pos + 32 after the stretch's state
  Step step;

  KIRVETH_AVX2 explicit Group(u32 r)
      : v{Lanes(r, 1), Lanes(r, 9), Lanes(r, 17), Lanes(r, 25)}, step(StepOf(32)) {}
  KIRVETH_AVX2 void next() {
    for (__m256i& x : v) x = Forward(x, step);
  }
};

// The same 32 draws at a time, read from memory.
struct MemoryGroup {
  __m256i v[4];
  const u32* p;

  KIRVETH_AVX2 explicit MemoryGroup(const u32* d) : p(d) { load(); }
  KIRVETH_AVX2 void load() {
    for (std::ptrdiff_t i = 0; i < 4; ++i) v[i] = LoadU(p + 8 * i);
  }
  KIRVETH_AVX2 void next() {
    p += 32;
    load();
  }
};

// The group's draws at or above one half, one count per lane.
template <class G>
KIRVETH_AVX2 inline __m256i Upper(const G& g) {
  return _mm256_add_epi32(
      _mm256_add_epi32(_mm256_srli_epi32(g.v[0], 31), _mm256_srli_epi32(g.v[1], 31)),
      _mm256_add_epi32(_mm256_srli_epi32(g.v[2], 31), _mm256_srli_epi32(g.v[3], 31)));
}
// One bit per draw, the group's first draw in bit 0, for a per-lane mask of each vector.
template <class G, class Mask>
KIRVETH_AVX2 inline u32 Bits(const G& g, Mask mask) {
  return TopBits(mask(g.v[0])) | TopBits(mask(g.v[1])) << 8 | TopBits(mask(g.v[2])) << 16 |
         TopBits(mask(g.v[3])) << 24;
}

// The first k of a group's 32 draws, k < 32.
constexpr u32 FirstDraws(u32 k) { return static_cast<u32>((u64{1} << k) - 1); }

KIRVETH_AVX2 inline __m256i Itself(__m256i x) { return x; }
KIRVETH_AVX2 inline __m256i BelowQuarter(__m256i x) {
  return _mm256_cmpeq_epi32(_mm256_srli_epi32(x, 30), _mm256_setzero_si256());
}

template <class G>
KIRVETH_AVX2 inline void UpperHalvesSplitOf(G g, const u32* counts, int parts, u32* upper) {
  __m256i acc = _mm256_setzero_si256();
  u32 pos = 0, end = 0, before = 0;
  for (int p = 0; p < parts; ++p) {
    end += counts[p];
    for (; end - pos >= 32; pos += 32) {
      acc = _mm256_add_epi32(acc, Upper(g));
      g.next();
    }
    // The upper halves among the first `end` draws.
    const u32 through = Sum(acc) + PopCount(Bits(g, Itself) & FirstDraws(end - pos));
    upper[p] = through - before;
    before = through;
  }
}

template <class G>
KIRVETH_AVX2 inline void QuartersOf(G g, u32 count, u32& quarter, u32& half) {
  quarter = half = 0;
  if (count == 0) return;
  __m256i halves = _mm256_setzero_si256(), quarters = halves;
  for (; count >= 32; count -= 32) {
    halves = _mm256_add_epi32(halves, Upper(g));
    for (const __m256i& x : g.v) quarters = _mm256_sub_epi32(quarters, BelowQuarter(x));
    g.next();
  }
  const u32 tail = FirstDraws(count);
  half = Sum(halves) + PopCount(Bits(g, Itself) & tail);
  quarter = Sum(quarters) + PopCount(Bits(g, BelowQuarter) & tail);
}

KIRVETH_AVX2 void UpperHalvesSplit(u32 r, const u32* counts, int parts, u32* upper) {
  if (parts == 1 && counts[0] <= 8) {  // no group needed
    upper[0] = counts[0] == 0 ? 0 : PopCount(TopBits(Lanes(r, 1)) & LowLanes(counts[0]));
    return;
  }
  UpperHalvesSplitOf(Group(r), counts, parts, upper);
}

KIRVETH_AVX2 u32 UpperHalves(u32 r, u32 count) {
  u32 upper = 0;
  UpperHalvesSplit(r, &count, 1, &upper);
  return upper;
}

KIRVETH_AVX2 void Quarters(u32 r, u32 count, u32& quarter, u32& half) {
  if (count == 0) {
    quarter = half = 0;
    return;
  }
  QuartersOf(Group(r), count, quarter, half);
}

// Table searches of the `count` draws after state r, summed. A search row is non-decreasing
// (it is a running maximum), so a search's result is simply the number of row entries below
// the draw, and eight draws are searched at once. Only the entries up to the first one in
// the top 1/4096 of the range take part: a draw at or below that entry is below none of the
// later ones either. The rare vector that holds a draw above it is searched draw by draw.
//
// With at most 15 such entries (the two-family rows of ordinary fertilities have 14 or 15)
// the search halves the row four times, one permute and one compare a step; entries from
// the top one on are never passed on this path, so the 16th entry compared is as good as
// any padding. Shorter or longer rows are compared with each entry in turn.
struct Linear {
  const u32* entries;
  u32 k;
  KIRVETH_AVX2 explicit Linear(const FamilyTables::SearchRow& row)
      : entries(row.flipped), k(row.vector_entries) {}
  // Entries below each lane, as a count per lane.
  KIRVETH_AVX2 __m256i below(__m256i x) const {
    __m256i e = _mm256_setzero_si256(), o = _mm256_setzero_si256();
    u32 j = 0;
    for (; j + 1 < k; j += 2) {
      e = _mm256_sub_epi32(e, _mm256_cmpgt_epi32(x, Broadcast(entries[j])));
      o = _mm256_sub_epi32(o, _mm256_cmpgt_epi32(x, Broadcast(entries[j + 1])));
    }
    if (j < k) e = _mm256_sub_epi32(e, _mm256_cmpgt_epi32(x, Broadcast(entries[j])));
    return _mm256_add_epi32(e, o);
  }
};

struct Halving {
  __m256i first, second, third, fourth;
  KIRVETH_AVX2 explicit Halving(const FamilyTables::SearchRow& row)
      : first(Broadcast(row.flipped[7])),
        second(LoadU(row.halving[0])),
        third(LoadU(row.halving[1])),
        fourth(LoadU(row.halving[2])) {}
  // Each step doubles the outcome so far and adds its own compare (-1 when above).
  KIRVETH_AVX2 __m256i below(__m256i x) const {
    __m256i i = _mm256_srli_epi32(_mm256_cmpgt_epi32(x, first), 31);
    i = _mm256_sub_epi32(_mm256_add_epi32(i, i),
                         _mm256_cmpgt_epi32(x, _mm256_permutevar8x32_epi32(second, i)));
    i = _mm256_sub_epi32(_mm256_add_epi32(i, i),
                         _mm256_cmpgt_epi32(x, _mm256_permutevar8x32_epi32(third, i)));
    return _mm256_sub_epi32(_mm256_add_epi32(i, i),
                            _mm256_cmpgt_epi32(x, _mm256_permutevar8x32_epi32(fourth, i)));
  }
};

// The searches of the first `lanes` draws of v, one after another.
KIRVETH_AVX2 u32 SearchEach(__m256i v, u32 lanes, const FamilyTables::SearchRow& row) {
  alignas(32) u32 draws[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(draws), v);
  u32 sum = 0;
  for (u32 i = 0; i < lanes; ++i) sum += FastSearch(row, draws[i]);
  return sum;
}

// Eight draws at a time from the generator state r, or from memory.
struct StateVector {
  __m256i v;
  Step step;
  KIRVETH_AVX2 explicit StateVector(u32 r) : v(Lanes(r, 1)), step(StepOf(8)) {}
  KIRVETH_AVX2 __m256i get() const { return v; }
  KIRVETH_AVX2 void next() { v = Forward(v, step); }
};
struct MemoryVector {
  const u32* p;
  KIRVETH_AVX2 __m256i get() const { return LoadU(p); }
  KIRVETH_AVX2 void next() { p += 8; }
};

template <class Search, class V>
KIRVETH_AVX2 u32 SearchSumWith(V draws, u32 count, const FamilyTables::SearchRow& row) {
  // AVX2 compares signed lanes; flipping the sign bit of both sides orders them unsigned.
  // The row's flipped entries and the number below the top are made with the tables.
  const Search search(row);
  const __m256i sign = _mm256_set1_epi32(static_cast<int>(kHalf));
  const __m256i top = _mm256_set1_epi32(static_cast<int>(row.flipped[row.vector_entries]));
  __m256i sum = _mm256_setzero_si256();
  u32 rare = 0;
  u32 left = count;
  for (; left > 8; left -= 8) {
    const __m256i v = draws.get();
    const __m256i x = _mm256_xor_si256(v, sign);
    const __m256i above = _mm256_cmpgt_epi32(x, top);
    if (_mm256_testz_si256(above, above)) [[likely]] {
      sum = _mm256_add_epi32(sum, search.below(x));
    } else {
      rare += SearchEach(v, 8, row);
    }
    draws.next();
  }
  // The last 1 ... 8: lanes past the end of the stretch hold later draws that must not count.
  const __m256i v = draws.get();
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(left)), iota);
  const __m256i x = _mm256_xor_si256(v, sign);
  const __m256i above = _mm256_and_si256(_mm256_cmpgt_epi32(x, top), valid);
  if (_mm256_testz_si256(above, above)) [[likely]] {
    sum = _mm256_add_epi32(sum, _mm256_and_si256(search.below(x), valid));
  } else {
    rare += SearchEach(v, left, row);
  }
  return Sum(sum) + rare;
}

template <class V>
KIRVETH_AVX2 u32 SearchSum(V draws, u32 count, const FamilyTables::SearchRow& row) {
  return row.vector_entries <= FamilyTables::kMostHalved ? SearchSumWith<Halving>(draws, count, row)
                                                         : SearchSumWith<Linear>(draws, count, row);
}

// Families: the searches of the two-family row come first, one draw per two matings, then
// the one-family search of an odd mating with the draw after them.
KIRVETH_AVX2 u32 Families(u32 r, u32 c, const FamilyTables::SearchRow& two,
                          const FamilyTables::SearchRow& one) {
  const u32 pairs = c / 2;
  u32 total = 0;
  // Even one pair is searched as a vector: its masked lanes cost less than the guide's
  // lookups, and their unpredictable branches, one pair after another.
  if (pairs > 0) total = SearchSum(StateVector(r), pairs, two);
  if (c & 1u) total += FastSearch(one, Skip(r, u64{pairs} + 1));
  return total;
}

// Picks, eight at a time: lane j of a vector draws a position among the n - j individuals
// that the lanes before it left, ordered 12, 11, 22, and lowers the counts of the 12 (b12)
// and of the 12 and 11 (ba1) when the position is below them. Each pick depends on the
// counts the picks before it left, so the lanes are settled in order, one after another;
// the draws and positions are formed for the whole vector at once.
//
// The counts stay in integer registers, where a pick is a compare and a subtract with
// borrow on each, two cycles of the chain; the same pick as a vector compare and add is
// twice as long, since those have a longer latency than the integer ones.
//
// While the 12 and 11 are few, most vectors miss them all: a position at or above ba1
// leaves both counts alone, and ba1 only falls, so a vector whose positions are all at or
// above it is passed over. The check is only made while ba1 is small, where it mostly
// succeeds; elsewhere it would fail too often to pay.
struct PickRun {
  __m256i v, nv;  // the next eight draws, and the numbers they pick among
  u32 n, left;    // individuals before the next pick, and picks still to make
  u32 b12, ba1;
};

KIRVETH_AVX2 inline PickRun StartPicks(u32 r, u32 n, u32 count, u32 c12, u32 ca1) {
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return {Lanes(r, 1), _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(n)), iota),
          n,           count,
          c12,         ca1};
}

// Makes the next `lanes` picks (at most min(8, left)) from their positions p, which must be
// below 2^31.
KIRVETH_AVX2 inline void SettlePicks(PickRun& run, __m256i p, u32 most, u32 lanes) {
  // Lanes past the last pick get the largest position, which is below no count, so that
  // every pick of the vector is made alike, without a test of its lane.
  if (lanes < 8) {
    const __m256i past = _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                            _mm256_set1_epi32(static_cast<int>(lanes) - 1));
    p = _mm256_or_si256(p, past);
  }
  // Positions are below `most` (those past the last pick read as -1 and are masked off),
  // which makes the signed compare exact.
  bool serial = true;
  if (run.ba1 <= (run.n >> 5)) {
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(run.ba1 < most ? run.ba1 : most));
    serial = (TopBits(_mm256_cmpgt_epi32(limit, p)) & LowLanes(lanes)) != 0;
  }
  if (serial) {
    alignas(32) u32 pos[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(pos), p);
    u32 b12 = run.b12, ba1 = run.ba1;
#pragma GCC unroll 8
    for (u32 j = 0; j < 8; ++j) {
      b12 -= pos[j] < b12;
      ba1 -= pos[j] < ba1;
    }
    run.b12 = b12;
    run.ba1 = ba1;
  }
  run.left -= lanes;
  run.n -= lanes;
  run.nv = _mm256_sub_epi32(run.nv, _mm256_set1_epi32(static_cast<int>(lanes)));
}

// Makes the next min(8, left) picks.
KIRVETH_AVX2 inline void NextPicks(PickRun& run, const Step& step) {
  // Uniform positions below n, n - 1, ...: a 32-bit product, wrapping as the scalar one.
  const __m256i p = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(run.v, 10), run.nv), 22);
  SettlePicks(run, p, 1024, run.left < 8 ? run.left : 8);
  run.v = Forward(run.v, step);
}

KIRVETH_AVX2 void Picks(u32 r, u32 n, u32 count, u32& c12, u32& ca1) {
  // With no 12 and no 11 left, every pick is a 22 and nothing changes.
  if (count == 0 || ca1 == 0) return;
  const Step step = StepOf(8);
  PickRun run = StartPicks(r, n, count, c12, ca1);
  while (run.left != 0) NextPicks(run, step);
  c12 = run.b12;
  ca1 = run.ba1;
}

// The next `blocks` blocks of the xoshiro128++ lanes, eight lanes to a vector.
struct EightLanes {
  __m256i s0, s1, s2, s3;
  KIRVETH_AVX2 EightLanes(const XoshiroLanes& lanes, u32 first)
      : s0(LoadU(lanes.w[0] + first)),
        s1(LoadU(lanes.w[1] + first)),
        s2(LoadU(lanes.w[2] + first)),
        s3(LoadU(lanes.w[3] + first)) {}
  KIRVETH_AVX2 void store(XoshiroLanes& lanes, u32 first) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.w[0] + first), s0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.w[1] + first), s1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.w[2] + first), s2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.w[3] + first), s3);
  }
  KIRVETH_AVX2 static __m256i Rotl(__m256i x, int k) {
    return _mm256_or_si256(_mm256_slli_epi32(x, k), _mm256_srli_epi32(x, 32 - k));
  }
  // The lanes' outputs, then a step.
  KIRVETH_AVX2 __m256i next() {
    const __m256i result = _mm256_add_epi32(Rotl(_mm256_add_epi32(s0, s3), 7), s0);
    const __m256i t = _mm256_slli_epi32(s1, 9);
    s2 = _mm256_xor_si256(s2, s0);
    s3 = _mm256_xor_si256(s3, s1);
    s1 = _mm256_xor_si256(s1, s2);
    s0 = _mm256_xor_si256(s0, s3);
    s2 = _mm256_xor_si256(s2, t);
    s3 = Rotl(s3, 11);
    return result;
  }
};

// The long source's picks: pick k reads draw k as x and takes the high half of x * (n - k),
// eight picks a vector, four products in the 64-bit lanes of each of two multiplies. A pick
// whose product's low half is below its n might refuse its draw: the picks stop just before
// it, and the caller makes it.
//
// Meanwhile the blocks asked for ahead are filled, kAheadPerEightPicks a vector of picks: the
// picks wait on their chain of compares, while the generator's steps are independent vector
// operations, which run in the time the chain leaves the vector units idle. (While the 12 and
// 11 are few, most vectors skip the chain, and the steps cost what they cost elsewhere.)
KIRVETH_AVX2 u32 PicksFromMemory(const u32* d, u32 n, u32 count, u32& c12, u32& ca1,
                                 AheadFill& ahead) {
  if (count == 0) return 0;
  u64 todo = ahead.blocks;
  u32* out = ahead.out;
  EightLanes first(*ahead.lanes, 0), second(*ahead.lanes, 8);
  PickRun run{_mm256_setzero_si256(), _mm256_setzero_si256(), n, count, c12, ca1};
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // n - 1 - j in lane j: a low half at or below it might be refused.
  __m256i below = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(n - 1)), iota);
  const __m256i eight = _mm256_set1_epi32(8);
  while (run.left != 0) {
    // Lanes past the count read later draws (or the buffer's slack) and are not made; n - j
    // may wrap there, harmlessly.
    const __m256i x = LoadU(d);
    const __m256i m = _mm256_add_epi32(below, _mm256_set1_epi32(1));
    const __m256i even = _mm256_mul_epu32(x, m);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(m, 32));
    const __m256i low = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    const __m256i p = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    u32 lanes = run.left < 8 ? run.left : 8;
    const u32 doubtful =
        TopBits(_mm256_cmpeq_epi32(_mm256_min_epu32(low, below), low)) & LowLanes(lanes);
    if (doubtful != 0) [[unlikely]] {
      lanes = static_cast<u32>(__builtin_ctz(doubtful));
      if (lanes != 0) SettlePicks(run, p, 0x7FFFFFFF, lanes);
      break;
    }
    SettlePicks(run, p, 0x7FFFFFFF, lanes);
    d += 8;
    below = _mm256_sub_epi32(below, eight);
    for (u64 k = 0; k < DrawBuffer::kAheadPerEightPicks && todo != 0; ++k, --todo, out += kLanes) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first.next());
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), second.next());
    }
  }
  if (todo != ahead.blocks) {
    first.store(*ahead.lanes, 0);
    second.store(*ahead.lanes, 8);
    ahead.blocks = todo;
    ahead.out = out;
  }
  c12 = run.b12;
  ca1 = run.ba1;
  return count - run.left;
}

KIRVETH_AVX2 void FillBlocks(XoshiroLanes& lanes, u32* out, u64 blocks) {
  static_assert(kLanes == 16);
  EightLanes a(lanes, 0), b(lanes, 8);
  for (u64 k = 0; k < blocks; ++k, out += kLanes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a.next());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), b.next());
  }
  a.store(lanes, 0);
  b.store(lanes, 8);
}

}  // namespace kirveth::avx2

namespace kirveth {

void FillBlocksAvx2(XoshiroLanes& lanes, u32* out, u64 blocks) {
  avx2::FillBlocks(lanes, out, blocks);
}

namespace phases {

// Each stretch starts at the state the scalar loops would have reached there, and the
// cursor then moves past exactly the draws the scalar loops make for it, so each draw keeps
// its meaning: the k-th draw of a reproduction feeds the same event on both paths.
KIRVETH_AVX2 void ClassicAvx2::Picks(u32& r, u32 n, u32 count, u32& c12, u32& ca1) {
  avx2::Picks(r, n, count, c12, ca1);
  r = avx2::Skip(r, count);
}
KIRVETH_AVX2 u32 ClassicAvx2::Families(u32& r, u32 c, const SearchRow& two, const SearchRow& one) {
  const u32 total = avx2::Families(r, c, two, one);
  r = avx2::Skip(r, c / 2 + (c & 1u));
  return total;
}
KIRVETH_AVX2 u32 ClassicAvx2::UpperHalves(u32& r, u32 count) {
  const u32 hi = avx2::UpperHalves(r, count);
  r = avx2::Skip(r, count);
  return hi;
}
KIRVETH_AVX2 void ClassicAvx2::UpperHalvesSplit(u32& r, const u32* counts, int parts, u32* upper) {
  avx2::UpperHalvesSplit(r, counts, parts, upper);
  u64 total = 0;
  for (int p = 0; p < parts; ++p) total += counts[p];
  r = avx2::Skip(r, total);
}
KIRVETH_AVX2 void ClassicAvx2::Quarters(u32& r, u32 count, u32& quarter, u32& half) {
  avx2::Quarters(r, count, quarter, half);
  r = avx2::Skip(r, count);
}

KIRVETH_AVX2 u32 Avx2Kernels::Picks(const u32* d, u32 n, u32 count, u32& c12, u32& ca1,
                                    AheadFill& ahead) {
  return avx2::PicksFromMemory(d, n, count, c12, ca1, ahead);
}
KIRVETH_AVX2 u32 Avx2Kernels::Families(const u32* d, u32 c, const SearchRow& two,
                                       const SearchRow& one) {
  const u32 pairs = c / 2;
  u32 total = 0;
  if (pairs > 0) total = avx2::SearchSum(avx2::MemoryVector{d}, pairs, two);
  if (c & 1u) total += FastSearch(one, d[pairs]);
  return total;
}
KIRVETH_AVX2 void Avx2Kernels::UpperHalvesSplit(const u32* d, const u32* counts, int parts,
                                                u32* upper) {
  if (parts == 1 && counts[0] <= 8) {
    upper[0] = counts[0] == 0
                   ? 0
                   : avx2::PopCount(avx2::TopBits(avx2::LoadU(d)) & avx2::LowLanes(counts[0]));
    return;
  }
  avx2::UpperHalvesSplitOf(avx2::MemoryGroup(d), counts, parts, upper);
}
KIRVETH_AVX2 u32 Avx2Kernels::UpperHalves(const u32* d, u32 count) {
  u32 upper = 0;
  UpperHalvesSplit(d, &count, 1, &upper);
  return upper;
}
KIRVETH_AVX2 void Avx2Kernels::Quarters(const u32* d, u32 count, u32& quarter, u32& half) {
  if (count == 0) {
    quarter = half = 0;
    return;
  }
  avx2::QuartersOf(avx2::MemoryGroup(d), count, quarter, half);
}

}  // namespace phases

KIRVETH_AVX2 void ReproductionAvx2(Series& s) {
  Reproduce<phases::ClassicAvx2, phases::XoshiroAvx2>(s, true);
}

}  // namespace kirveth
