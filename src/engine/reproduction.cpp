#include "engine/reproduction.h"

#include "engine/poisson.h"

namespace kirveth {
namespace {

// The generator and the tallies are kept in locals for the whole call: a store and reload
// through the series would add its latency to every step of the draw chain. Every decision
// that depends on a draw is made without a branch, since such branches are unpredictable;
// the loops' trip counts are all known before they start.
struct Draws {
  u32 r;
  u64 count = 0;

  u32 next() { return r = r * kMultiplier + 1u; }

  // Families of a mating type with c matings: two at a time from the two-family row, then
  // at most one from the one-family row. Returns the total of the family sizes.
  u32 families(u32 c, const FamilyTables::SearchRow& two, const FamilyTables::SearchRow& one) {
    u32 total = 0;
    count += c / 2 + (c & 1u);
    for (; c > 1; c -= 2) total += FastSearch(two, next());
    if (c > 0) total += FastSearch(one, next());
    return total;
  }

  // Number of the next `k` draws at or above one half.
  u32 upper_halves(u32 k) {
    u32 hi = 0;
    count += k;
    for (u32 i = 0; i < k; ++i) hi += next() >> 31;
    return hi;
  }
};

}  // namespace

void ReproductionScalar(Series& s) {
  Draws d{s.randint};
  const u32 nmin = s.nmin;
  u32 left3 = s.left3;

  // Remove the surplus males, one draw each. `a1` is the number of 12 and 11 males together,
  // so that the two counts are lowered by two short independent chains.
  u32 ns1 = s.ns[1];
  u32 m12 = s.n[3], ma1 = s.n[3] + s.n[4];
  d.count += ns1 - nmin;
  if (ns1 > nmin) {
    for (; ns1 > nmin; --ns1) {
      const u32 pos = UniformPosition(d.next(), ns1);
      m12 -= pos < m12;
      ma1 -= pos < ma1;
    }
    left3 = UniformPosition(d.r, nmin + 1);
  }
  // Males pair in the order 12, 11, 22, so the male genotype is fixed by the pair's index.
  u32 m11 = ma1 - m12;
  const u32 pairs12 = m12 < nmin ? m12 : nmin;
  const u32 pairs11 = m11 < nmin - pairs12 ? m11 : nmin - pairs12;
  const u32 pairs22 = nmin - pairs12 - pairs11;

  // Pick the females, one draw per pair, segment by segment of male genotype.
  u32 nmate[3][3] = {};
  u32 ns0 = s.ns[0];
  u32 f12 = s.n[0], fa1 = s.n[0] + s.n[1];
  d.count += nmin;
  const u32 segment[3] = {pairs12, pairs11, pairs22};
  for (int mg = 0; mg < 3; ++mg) {
    // The segment's tallies are what the female counts lost in it.
    const u32 f12_before = f12, fa1_before = fa1;
    if (segment[mg] == 0) continue;
    for (const u32 end = ns0 - segment[mg]; ns0 != end; --ns0) {
      const u32 pos = UniformPosition(d.next(), ns0);
      f12 -= pos < f12;
      fa1 -= pos < fa1;
    }
    left3 = UniformPosition(d.r, ns0 + 1);
    const u32 t12 = f12_before - f12, ta1 = fa1_before - fa1;
    nmate[0][mg] += t12;
    nmate[1][mg] += ta1 - t12;
    nmate[2][mg] += segment[mg] - ta1;
  }

  // Fold the mating types: a type is the unordered pair of genotypes.
  nmate[0][1] += nmate[1][0];
  nmate[0][2] += nmate[2][0];
  nmate[1][2] += nmate[2][1];
  nmate[1][0] = nmate[2][0] = nmate[2][1] = 0;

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
  d.count += size;
  for (u32 i = 0; i < size; ++i) {
    const u32 r = d.next();
    quarter += r < kQuarter;
    half += r >> 31;
  }
  noff[1] += quarter;
  noff[2] += size - quarter - half;
  noff[0] += half;

  // Sexes, genotype by genotype: below one half a female.
  for (int g = 0; g < 3; ++g) {
    const u32 males = d.upper_halves(noff[g]);
    s.n[g] = noff[g] - males;
    s.n[3 + g] = males;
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
