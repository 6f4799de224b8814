// SPDX-License-Identifier: GPL-3.0-or-later
// The counts engine: one generation sampled from the six counts as a whole, with the exact
// samplers of samplers.h, at a cost that does not grow with the population.
//
// The reproduction of reproduction_steps.h makes a draw for every chance event; as a Markov
// chain on the six counts, the same generation is a composition of known distributions, and
// this engine draws each of them once:
//   - the males kept: the surplus removed by uniform picks without replacement leaves a
//     uniform subset of nmin males, a multivariate hypergeometric count by genotype;
//   - the pairs: males pair in the order 12, 11, 22, and the females picked one after another
//     without replacement for each run of male genotype are a multivariate hypergeometric
//     count of the females still unpicked, which gives the table of matings;
//   - the families: a mating type with c matings has c / 2 (rounded down) draws of the total
//     of two families and, for odd c, one of one family, each an outcome k of its threshold
//     row with chance (threshold k - threshold k - 1) / 2^32; the two-family totals are a
//     multinomial count over the row's outcomes, so the caps at 13 and 20 and the truncation
//     of the thresholds are kept exactly; where a type has few matings each pair's total is
//     searched in the row from one draw, as the draws engine does;
//   - segregation: the young of 12 x 11 and 12 x 22 are binomial(size, 1/2) 12s, those of
//     12 x 12 multinomial (1/4 11, 1/4 22, 1/2 12);
//   - sexes: binomial(count, 1/2) females of each genotype.
// It draws from the long source only, from a block boundary of the series' stream at every
// generation, so a run's start is a block of its stream, as with the draws engine; the draws
// themselves differ, so it cannot replay the draws engine's series, only their distribution.
#pragma once

#include "engine/series.h"
#include "engine/streams.h"

namespace kirveth {

// The long source's draws of one generation, in stream order from a block boundary: the
// blocks carried over from a reproduction of the draws engine first, then the lanes', filled
// as they are asked for (with AVX2 where the draws engine's reproduction uses it; the blocks
// are the same). A sampler reads them one at a time; the pairs' searches read a stretch at
// once, and a stretch longer than what is left of the filled blocks starts at the next block,
// the draws left before it never read.
class GenerationDraws {
 public:
  static constexpr u32 kFillBlocks = 4;   // blocks filled at a time at least
  static constexpr u32 kMostBlocks = 66;  // the longest stretch, and then some
  static constexpr u32 kSlack = 64;       // room that vector reads past a stretch may touch

  GenerationDraws(XoshiroLanes& lanes, DrawCarry& carry);
  u32 operator()() {
    if (next_ == end_) [[unlikely]]
      refill(1);
    return *next_++;
  }
  // The next `count` draws as one stretch, count at most (kMostBlocks - 1) * kLanes.
  const u32* take(u32 count) {
    if (static_cast<u64>(end_ - next_) < count) [[unlikely]]
      refill(count);
    const u32* d = next_;
    next_ += count;
    return d;
  }
  // Ends the generation: every block it filled or took from the carry is passed (a block
  // read in part counts as read; the rest of it is never read), and the carry is left empty.
  // Returns their number.
  u64 finish();
  // The draws read so far.
  u64 read() const { return read_ + static_cast<u64>(next_ - begin_); }
  bool vector() const { return avx2_; }

 private:
  void refill(u32 count);
  XoshiroLanes& lanes_;
  DrawCarry& carry_;
  const u32* begin_ = nullptr;  // the current stretch's first draw
  const u32* next_ = nullptr;
  const u32* end_ = nullptr;
  u64 read_ = 0;    // draws read before the current stretch
  u64 blocks_ = 0;  // blocks filled from the lanes or taken from the carry so far
  bool carried_ = false;
  bool avx2_ = false;
  alignas(32) u32 block_[kMostBlocks * kLanes + kSlack];
};

// Matings of fewer pairs than this in a type are searched pair by pair; from this many on,
// their two-family totals are drawn as one multinomial count.
inline constexpr u64 kPairsSearched = 1024;

// One generation: the adults n (females 12, 11, 22, males 12, 11, 22) are replaced by their
// offspring, nmin pairs formed (1 <= nmin <= females, nmin <= males). nmate receives the
// matings folded by unordered type (diagonal and upper triangle; the lower triangle zero).
void GenerationFromCounts(const FamilyTables& tables, u64 n[6], u64 nmin, GenerationDraws& draws,
                          u64 nmate[3][3]);

// The same on a series of the long source, with the contract of Reproduction: n replaced by
// the offspring, nmate the folded matings, the stream position moved past every block the
// generation filled (`blocks`), the draws read added to `draws`.
void ReproductionFromCounts(Series& s);

}  // namespace kirveth
