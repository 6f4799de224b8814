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

#include "engine/poisson.h"
#include "engine/reproduction.h"

#define KIRVETH_AVX2 __attribute__((target("avx2,popcnt")))

namespace kirveth::avx2 {
namespace {

// A(k) and C(k) for k below kJumps; the lanes of a vector load at offset 1 are the draws
// 1 ... 8 ahead.
constexpr u32 kJumps = 1024;
struct JumpTable {
  alignas(32) u32 a[kJumps];
  alignas(32) u32 c[kJumps];
};
constexpr JumpTable MakeJumpTable() {
  JumpTable t{};
  t.a[0] = 1;
  t.c[0] = 0;
  for (u32 k = 1; k < kJumps; ++k) {
    t.a[k] = t.a[k - 1] * kMultiplier;
    t.c[k] = t.c[k - 1] * kMultiplier + 1u;
  }
  return t;
}
constinit const JumpTable kJump = MakeJumpTable();

KIRVETH_AVX2 inline __m256i LoadU(const u32* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KIRVETH_AVX2 inline __m256i Broadcast(u32 x) { return _mm256_set1_epi32(static_cast<int>(x)); }

// The draws `first` ... `first` + 7 after state r (first >= 1, first + 7 < kJumps).
KIRVETH_AVX2 inline __m256i Lanes(u32 r, u32 first) {
  const __m256i rv = _mm256_set1_epi32(static_cast<int>(r));
  return _mm256_add_epi32(_mm256_mullo_epi32(LoadU(kJump.a + first), rv),
                          LoadU(kJump.c + first));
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

u32 Skip(u32 r, u64 count) {
  if (count < kJumps) return kJump.a[count] * r + kJump.c[count];
  return Advance(r, count);
}

// Sexes and segregation: a count of the draws in a range does not depend on the order in
// which the draws are looked at, so four vectors in flight take 32 draws a step, and the
// generator's chain of multiplies is a quarter as long. The draws counted are exactly those
// of the stretch: the lanes past its end belong to the next phase and are masked off, in
// one step without a branch per lane.
struct Group {
  __m256i v[4];  // the draws pos + 1 ... pos + 32 after the stretch's state

  KIRVETH_AVX2 explicit Group(u32 r)
      : v{Lanes(r, 1), Lanes(r, 9), Lanes(r, 17), Lanes(r, 25)} {}
  KIRVETH_AVX2 void forward(const Step& step) {
    for (__m256i& x : v) x = Forward(x, step);
  }
  // The group's draws at or above one half, one count per lane.
  KIRVETH_AVX2 __m256i upper() const {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_srli_epi32(v[0], 31), _mm256_srli_epi32(v[1], 31)),
                            _mm256_add_epi32(_mm256_srli_epi32(v[2], 31), _mm256_srli_epi32(v[3], 31)));
  }
  // One bit per draw, the group's first draw in bit 0, for a per-lane mask of each vector.
  template <class Mask>
  KIRVETH_AVX2 u32 bits(Mask mask) const {
    return TopBits(mask(v[0])) | TopBits(mask(v[1])) << 8 | TopBits(mask(v[2])) << 16 |
           TopBits(mask(v[3])) << 24;
  }
};

// The first k of a group's 32 draws, k < 32.
constexpr u32 FirstDraws(u32 k) { return static_cast<u32>((u64{1} << k) - 1); }

KIRVETH_AVX2 inline __m256i Itself(__m256i x) { return x; }
KIRVETH_AVX2 inline __m256i BelowQuarter(__m256i x) {
  return _mm256_cmpeq_epi32(_mm256_srli_epi32(x, 30), _mm256_setzero_si256());
}

KIRVETH_AVX2 void UpperHalvesSplit(u32 r, const u32* counts, int parts, u32* upper) {
  if (parts == 1 && counts[0] <= 8) {  // the short stretches of the smaller mating types
    upper[0] = counts[0] == 0 ? 0 : PopCount(TopBits(Lanes(r, 1)) & LowLanes(counts[0]));
    return;
  }
  const Step step = StepOf(32);
  Group g(r);
  __m256i acc = _mm256_setzero_si256();
  u32 pos = 0, end = 0, before = 0;
  for (int p = 0; p < parts; ++p) {
    end += counts[p];
    for (; end - pos >= 32; pos += 32) {
      acc = _mm256_add_epi32(acc, g.upper());
      g.forward(step);
    }
    // The upper halves among the first `end` draws.
    const u32 through = Sum(acc) + PopCount(g.bits(Itself) & FirstDraws(end - pos));
    upper[p] = through - before;
    before = through;
  }
}

KIRVETH_AVX2 u32 UpperHalves(u32 r, u32 count) {
  u32 upper = 0;
  UpperHalvesSplit(r, &count, 1, &upper);
  return upper;
}

KIRVETH_AVX2 void Quarters(u32 r, u32 count, u32& quarter, u32& half) {
  quarter = half = 0;
  if (count == 0) return;
  const Step step = StepOf(32);
  Group g(r);
  __m256i halves = _mm256_setzero_si256(), quarters = halves;
  for (; count >= 32; count -= 32) {
    halves = _mm256_add_epi32(halves, g.upper());
    for (const __m256i& x : g.v) quarters = _mm256_sub_epi32(quarters, BelowQuarter(x));
    g.forward(step);
  }
  const u32 tail = FirstDraws(count);
  half = Sum(halves) + PopCount(g.bits(Itself) & tail);
  quarter = Sum(quarters) + PopCount(g.bits(BelowQuarter) & tail);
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

template <class Search>
KIRVETH_AVX2 u32 SearchSum(u32 r, u32 count, const FamilyTables::SearchRow& row) {
  // AVX2 compares signed lanes; flipping the sign bit of both sides orders them unsigned.
  // The row's flipped entries and the number below the top are made with the tables.
  const Search search(row);
  const __m256i sign = _mm256_set1_epi32(static_cast<int>(kHalf));
  const __m256i top = _mm256_set1_epi32(static_cast<int>(row.flipped[row.vector_entries]));
  const Step step = StepOf(8);
  __m256i v = Lanes(r, 1);
  __m256i sum = _mm256_setzero_si256();
  u32 rare = 0;
  u32 left = count;
  for (; left > 8; left -= 8) {
    const __m256i x = _mm256_xor_si256(v, sign);
    const __m256i above = _mm256_cmpgt_epi32(x, top);
    if (_mm256_testz_si256(above, above)) [[likely]] {
      sum = _mm256_add_epi32(sum, search.below(x));
    } else {
      rare += SearchEach(v, 8, row);
    }
    v = Forward(v, step);
  }
  // The last 1 ... 8: lanes past the end of the stretch hold later draws that must not count.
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

KIRVETH_AVX2 u32 SearchSum(u32 r, u32 count, const FamilyTables::SearchRow& row) {
  return row.vector_entries <= FamilyTables::kMostHalved ? SearchSum<Halving>(r, count, row)
                                                         : SearchSum<Linear>(r, count, row);
}

// Families: the searches of the two-family row come first, one draw per two matings, then
// the one-family search of an odd mating with the draw after them.
KIRVETH_AVX2 u32 Families(u32 r, u32 c, const FamilyTables::SearchRow& two,
                          const FamilyTables::SearchRow& one) {
  const u32 pairs = c / 2;
  u32 total = 0;
  // Even one pair is searched as a vector: its masked lanes cost less than the guide's
  // lookups, and their unpredictable branches, one pair after another.
  if (pairs > 0) total = SearchSum(r, pairs, two);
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
  return {Lanes(r, 1), _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(n)), iota), n,
          count, c12, ca1};
}

// Makes the next min(8, left) picks.
KIRVETH_AVX2 inline void NextPicks(PickRun& run, const Step& step) {
  // Uniform positions below n, n - 1, ...: a 32-bit product, wrapping as the scalar one.
  // Lanes past the last pick get the largest position, which is below no count, so that
  // every pick of the vector is made alike, without a test of its lane.
  __m256i p = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(run.v, 10), run.nv), 22);
  const u32 lanes = run.left < 8 ? run.left : 8;
  if (lanes < 8) {
    const __m256i past = _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                            _mm256_set1_epi32(static_cast<int>(lanes) - 1));
    p = _mm256_or_si256(p, past);
  }
  // Positions are below 1024 (those past the last pick read as -1 and are masked off), which
  // makes the signed compare exact.
  bool serial = true;
  if (run.ba1 <= (run.n >> 5)) {
    const __m256i limit =
        _mm256_set1_epi32(static_cast<int>(run.ba1 < 1024 ? run.ba1 : 1024));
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
  run.v = Forward(run.v, step);
  run.nv = _mm256_sub_epi32(run.nv, _mm256_set1_epi32(8));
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

}  // namespace kirveth::avx2

namespace kirveth {
namespace {

// The generator state between phases, with the draws counted as they are passed over.
struct Stream {
  u32 r;
  u64 count = 0;

  void pass(u32 k) {
    r = avx2::Skip(r, k);
    count += k;
  }
  KIRVETH_AVX2 u32 families(u32 c, const FamilyTables::SearchRow& two,
                            const FamilyTables::SearchRow& one) {
    const u32 total = avx2::Families(r, c, two, one);
    pass(c / 2 + (c & 1u));
    return total;
  }
  KIRVETH_AVX2 u32 upper_halves(u32 k) {
    const u32 hi = avx2::UpperHalves(r, k);
    pass(k);
    return hi;
  }
};

}  // namespace

// The same steps as ReproductionScalar, in the same order, each phase read as stretches of
// draws. Every stretch starts at the state the scalar loops would have reached there, and
// `d.pass` then moves the state past exactly the draws the scalar loops make for it, so
// each draw keeps its meaning: the k-th draw of the call feeds the same event on both paths.
KIRVETH_AVX2 void ReproductionAvx2(Series& s) {
  Stream d{s.randint};
  const u32 nmin = s.nmin;

  // Remove the surplus males: one draw per male removed, the first ns1 - nmin draws. Then
  // pick the females, one draw per pair: the next nmin draws. Each pick depends on the
  // counts that the picks before it left, which the pick loops keep in order.
  const u32 removed = s.ns[1] - nmin;
  u32 m12 = s.n[3], ma1 = s.n[3] + s.n[4];
  u32 ns0 = s.ns[0];
  u32 f12 = s.n[0], fa1 = s.n[0] + s.n[1];
  u32 nmate[3][3] = {};
  avx2::Picks(d.r, s.ns[1], removed, m12, ma1);
  d.pass(removed);
  const u32 m11 = ma1 - m12;
  const u32 pairs12 = m12 < nmin ? m12 : nmin;
  const u32 pairs11 = m11 < nmin - pairs12 ? m11 : nmin - pairs12;
  const u32 segment[3] = {pairs12, pairs11, nmin - pairs12 - pairs11};
  // Segment by segment of male genotype; the counts carry over from one to the next.
  for (int mg = 0; mg < 3; ++mg) {
    const u32 f12_before = f12, fa1_before = fa1;
    avx2::Picks(d.r, ns0, segment[mg], f12, fa1);
    d.pass(segment[mg]);
    ns0 -= segment[mg];
    const u32 t12 = f12_before - f12, ta1 = fa1_before - fa1;
    nmate[0][mg] += t12;
    nmate[1][mg] += ta1 - t12;
    nmate[2][mg] += segment[mg] - ta1;
  }
  const u32 ns1 = nmin;
  // The last pick is a female's (nmin >= 1), made among ns0 + 1 with the latest draw.
  const u32 left3 = UniformPosition(d.r, ns0 + 1);

  nmate[0][1] += nmate[1][0];
  nmate[0][2] += nmate[2][0];
  nmate[1][2] += nmate[2][1];
  nmate[1][0] = nmate[2][0] = nmate[2][1] = 0;

  // Families, then the segregation of each mixed type right after its families, in the
  // scalar order of mating types: 11 x 11, 22 x 22, 11 x 22, 12 x 11, 12 x 22, 12 x 12.
  // Each count is known before its stretch starts, which fixes where the next one begins.
  const FamilyTables& t = s;
  u32 noff[3] = {};
  noff[1] += d.families(nmate[1][1], t.two[1][1], t.one[1][1]);
  noff[2] += d.families(nmate[2][2], t.two[2][2], t.one[2][2]);
  noff[0] += d.families(nmate[1][2], t.two[1][2], t.one[1][2]);

  // 12 x 11: below one half a 12, otherwise an 11.
  u32 size = d.families(nmate[0][1], t.two[0][1], t.one[0][1]);
  u32 hi = d.upper_halves(size);
  noff[0] += size - hi;
  noff[1] += hi;

  // 12 x 22: below one half a 12, otherwise a 22.
  size = d.families(nmate[0][2], t.two[0][2], t.one[0][2]);
  hi = d.upper_halves(size);
  noff[0] += size - hi;
  noff[2] += hi;

  // 12 x 12: below a quarter an 11, below one half a 22, otherwise a 12.
  size = d.families(nmate[0][0], t.two[0][0], t.one[0][0]);
  u32 quarter = 0, half = 0;
  avx2::Quarters(d.r, size, quarter, half);
  d.pass(size);
  noff[1] += quarter;
  noff[2] += size - quarter - half;
  noff[0] += half;

  // Sexes, genotype by genotype, one draw per offspring: below one half a female. The three
  // stretches follow one another, so one pass counts them all.
  u32 males[3];
  avx2::UpperHalvesSplit(d.r, noff, 3, males);
  d.pass(noff[0] + noff[1] + noff[2]);
  for (int g = 0; g < 3; ++g) {
    s.n[g] = noff[g] - males[g];
    s.n[3 + g] = males[g];
    s.noff[g] = 0;
  }

  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) s.nmate[f][g] = nmate[f][g];
  s.ns[0] = ns0;
  s.ns[1] = ns1;
  s.left3 = left3;
  s.randint = d.r;
  s.draws += d.count;
}

}  // namespace kirveth
