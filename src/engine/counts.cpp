// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/counts.h"

#include <algorithm>

#include "engine/phases.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/samplers.h"

namespace kirveth {

GenerationDraws::GenerationDraws(XoshiroLanes& lanes, DrawCarry& carry)
    : lanes_(lanes), carry_(carry), avx2_(CurrentReproductionPath() == ReproductionPath::Avx2) {
  // A generation begins with the blocks carried over, the stream's next ones.
  if (carry_.blocks > 0) {
    begin_ = next_ = carry_.draws;
    end_ = carry_.draws + u64{carry_.blocks} * kLanes;
    blocks_ = carry_.blocks;
    carried_ = true;
  }
}

void GenerationDraws::refill(u32 count) {
  read_ += static_cast<u64>(next_ - begin_);
  const u32 blocks = std::max(kFillBlocks, (count + kLanes - 1) / kLanes);
  if (avx2_) {
    FillBlocksAvx2(lanes_, block_, blocks);
  } else {
    FillBlocksScalar(lanes_, block_, blocks);
  }
  blocks_ += blocks;
  begin_ = next_ = block_;
  end_ = block_ + u64{blocks} * kLanes;
}

u64 GenerationDraws::finish() {
  if (carried_) carry_.blocks = 0;
  carry_.expect = 0;
  return blocks_;
}

namespace {

using samplers::HalfBinomial;

// The total size of the families of c matings of one type: c / 2 two-family totals and, when
// c is odd, one single family.
u64 Families(const FamilyTables& tables, int f, int g, u64 c, GenerationDraws& next) {
  const FamilyTables::SearchRow &two = tables.two[f][g], &one = tables.one[f][g];
  const u64 pairs = c / 2;
  if (pairs < kPairsSearched) {
    // Each pair's total from one draw searched in the two-family row, the odd mating's
    // family from the draw after them in the one-family row, as the draws engine makes them.
    const u32 m = static_cast<u32>(c);
    const u32* d = next.take(static_cast<u32>(pairs + (c & 1u)));
#if defined(KIRVETH_HAVE_AVX2)
    if (next.vector()) return phases::Avx2Kernels::Families(d, m, two, one);
#endif
    return phases::ScalarKernels::Families(d, m, two, one);
  }
  // Multinomial(pairs; weight_k / 2^32 over the outcomes k): the number of pairs with each
  // total, as a chain of binomials (see samplers::Multinomial), summed by size.
  const FamilyTables::Outcomes& o = tables.outcomes[f][g];
  u64 total = 0, left = pairs, whole = u64{1} << 32;
  for (u32 j = 0; j + 1 < o.parts && left > 0; ++j) {
    const u64 x = samplers::BinomialOfRatio(next, left, o.weight[j], whole);
    total += x * o.size[j];
    left -= x;
    whole -= o.weight[j];
  }
  total += left * o.size[o.parts - 1];
  // The odd mating's family: one draw searched in the one-family row.
  if (c & 1u) total += FastSearch(one, next());
  return total;
}

}  // namespace

void GenerationFromCounts(const FamilyTables& tables, u64 n[6], u64 nmin, GenerationDraws& next,
                          u64 nmate[3][3]) {
  // The males kept: multivariate hypergeometric(nmin of the males 12, 11, 22).
  u64 kept[3];
  samplers::MultivariateHypergeometric(next, n + 3, 3, nmin, kept);

  // The pairs: kept[0] pairs with a male 12, then kept[1] with an 11, then kept[2] with a 22;
  // the females of each run are multivariate hypergeometric(kept[mg] of the females not yet
  // picked, by genotype).
  u64 females[3] = {n[0], n[1], n[2]};
  u64 mate[3][3];
  for (int mg = 0; mg < 3; ++mg) {
    u64 picked[3];
    samplers::MultivariateHypergeometric(next, females, 3, kept[mg], picked);
    for (int fg = 0; fg < 3; ++fg) {
      mate[fg][mg] = picked[fg];
      females[fg] -= picked[fg];
    }
  }

  // Fold the mating types: a type is the unordered pair of genotypes.
  mate[0][1] += mate[1][0];
  mate[0][2] += mate[2][0];
  mate[1][2] += mate[2][1];
  mate[1][0] = mate[2][0] = mate[2][1] = 0;

  // Families, and the segregation of each mixed type, in the draws engine's order of types.
  u64 noff[3] = {};
  noff[1] += Families(tables, 1, 1, mate[1][1], next);
  noff[2] += Families(tables, 2, 2, mate[2][2], next);
  noff[0] += Families(tables, 1, 2, mate[1][2], next);

  // 12 x 11: binomial(size, 1/2) 12s, the others 11.
  u64 size = Families(tables, 0, 1, mate[0][1], next);
  u64 het = HalfBinomial(next, size);
  noff[0] += het;
  noff[1] += size - het;

  // 12 x 22: binomial(size, 1/2) 12s, the others 22.
  size = Families(tables, 0, 2, mate[0][2], next);
  het = HalfBinomial(next, size);
  noff[0] += het;
  noff[2] += size - het;

  // 12 x 12: multinomial(size; 1/4 11, 1/4 22, 1/2 12) as binomial(size, 1/2) 12s and
  // binomial(the rest, 1/2) 11s.
  size = Families(tables, 0, 0, mate[0][0], next);
  het = HalfBinomial(next, size);
  const u64 hom11 = HalfBinomial(next, size - het);
  noff[0] += het;
  noff[1] += hom11;
  noff[2] += size - het - hom11;

  // Sexes: binomial(noff[g], 1/2) females of each genotype.
  for (int g = 0; g < 3; ++g) {
    const u64 female = HalfBinomial(next, noff[g]);
    n[g] = female;
    n[3 + g] = noff[g] - female;
  }
  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) nmate[f][g] = mate[f][g];
}

void ReproductionFromCounts(Series& s) {
  GenerationDraws next(s.lanes, s.carry);
  u64 nmate[3][3];
  GenerationFromCounts(s, s.n, s.nmin, next, nmate);
  s.draws += next.read();
  s.blocks += next.finish();
  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) s.nmate[f][g] = static_cast<u32>(nmate[f][g]);
}

}  // namespace kirveth
