// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of one reproduction, in their order, written once for every source and path.
//
// The literal form of these rules, one draw at a time as they read (the tests' yardstick,
// tests/engine/literal_reproduction.h), is the definition; this skeleton makes the same
// draws for the same events in the same order, each phase read through a phase set
// (phases.h). Each phase's number of draws is known when it starts, so a phase set may form
// a stretch of draws at once instead of one after another.
#pragma once

#include "engine/phases.h"

namespace kirveth {

// Runs the reproduction of s through the phase set P from the cursor, which it moves past
// every draw it reads. Returns the number of draws. Leaves the generator state itself (and
// s.draws) to the caller.
template <class P>
[[gnu::always_inline]] inline u64 ReproductionSteps(Series& s, typename P::Cursor& d) {
  const u32 nmin = s.nmin;
  u64 draws = 0;

  // Remove the surplus males: one pick per male removed. Then pick the females, one per
  // pair. Each pick depends on the counts that the picks before it left, which the pick
  // phases keep in order.
  // The counts are the program's 32-bit ones (see CountGeneration).
  const u32 ns1 = static_cast<u32>(s.ns[1]);
  const u32 removed = ns1 - nmin;
  u32 m12 = static_cast<u32>(s.n[3]), ma1 = static_cast<u32>(s.n[3] + s.n[4]);
  P::Picks(d, ns1, removed, m12, ma1);
  // Males pair in the order 12, 11, 22, so the male genotype is fixed by the pair's index.
  const u32 m11 = ma1 - m12;
  const u32 pairs12 = m12 < nmin ? m12 : nmin;
  const u32 pairs11 = m11 < nmin - pairs12 ? m11 : nmin - pairs12;
  const u32 segment[3] = {pairs12, pairs11, nmin - pairs12 - pairs11};
  // The females segment by segment of male genotype; the counts carry over from one segment
  // to the next, and a segment's tallies are what the female counts lost in it.
  u32 nmate[3][3] = {};
  u32 ns0 = static_cast<u32>(s.ns[0]);
  u32 f12 = static_cast<u32>(s.n[0]), fa1 = static_cast<u32>(s.n[0] + s.n[1]);
  for (int mg = 0; mg < 3; ++mg) {
    const u32 f12_before = f12, fa1_before = fa1;
    P::Picks(d, ns0, segment[mg], f12, fa1);
    ns0 -= segment[mg];
    const u32 t12 = f12_before - f12, ta1 = fa1_before - fa1;
    nmate[0][mg] += t12;
    nmate[1][mg] += ta1 - t12;
    nmate[2][mg] += segment[mg] - ta1;
  }
  draws += u64{P::kPickDraws} * (removed + nmin);
  // The last pick is a female's (nmin >= 1), made among ns0 + 1.
  const u32 left3 = P::LastPick(d, ns0 + 1);

  // Fold the mating types: a type is the unordered pair of genotypes.
  nmate[0][1] += nmate[1][0];
  nmate[0][2] += nmate[2][0];
  nmate[1][2] += nmate[2][1];
  nmate[1][0] = nmate[2][0] = nmate[2][1] = 0;

  // Families, then the segregation of each mixed type right after its families, in the
  // order of mating types 11 x 11, 22 x 22, 11 x 22, 12 x 11, 12 x 22, 12 x 12.
  const FamilyTables& t = s;
  auto families = [&](int f, int g) {
    const u32 c = nmate[f][g];
    draws += c / 2 + (c & 1u);
    return P::Families(d, c, t.two[f][g], t.one[f][g]);
  };
  auto upper_halves = [&](u32 k) {
    draws += k;
    return P::UpperHalves(d, k);
  };
  u32 noff[3] = {};
  noff[1] += families(1, 1);
  noff[2] += families(2, 2);
  noff[0] += families(1, 2);

  // 12 x 11: below one half a 12, otherwise an 11.
  u32 size = families(0, 1);
  u32 hi = upper_halves(size);
  noff[0] += size - hi;
  noff[1] += hi;

  // 12 x 22: below one half a 12, otherwise a 22.
  size = families(0, 2);
  hi = upper_halves(size);
  noff[0] += size - hi;
  noff[2] += hi;

  // 12 x 12: below a quarter an 11, below one half a 22, otherwise a 12.
  size = families(0, 0);
  u32 quarter = 0, half = 0;
  P::Quarters(d, size, quarter, half);
  draws += size;
  noff[1] += quarter;
  noff[2] += size - quarter - half;
  noff[0] += half;

  // Sexes, genotype by genotype, one draw per offspring: below one half a female. The three
  // stretches follow one another.
  u32 males[3];
  P::UpperHalvesSplit(d, noff, 3, males);
  draws += u64{noff[0]} + noff[1] + noff[2];
  for (int g = 0; g < 3; ++g) {
    s.n[g] = noff[g] - males[g];
    s.n[3 + g] = males[g];
    s.noff[g] = 0;
  }

  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) s.nmate[f][g] = nmate[f][g];
  s.ns[0] = ns0;
  s.ns[1] = nmin;
  s.left3 = left3;
  return draws;
}

// A reproduction from the series' own source, through phase set Classic or Long. The
// program's generator stays in a local for the whole call: a store and reload through the
// series would add its latency to every step of the draw chain. The long source starts a
// fresh block of draws, and its stream position moves on by the blocks the call read
// (`avx2`: whether they are filled with AVX2); blocks filled ahead and not read are carried
// to the next call.
template <class Classic, class Long>
[[gnu::always_inline]] inline void Reproduce(Series& s, bool avx2) {
  if (s.source == RandomSource::Classic) {
    u32 r = s.randint;
    s.draws += ReproductionSteps<Classic>(s, r);
    s.randint = r;
    return;
  }
  DrawBuffer& buffer = DrawBuffer::ForThisThread();
  buffer.begin(s.lanes, s.carry, avx2);
  phases::DrawCursor d{&buffer};
  ReproductionSteps<Long>(s, d);
  s.draws += d.index;  // a pick that refuses its draw reads another
  s.blocks += buffer.finish(d.index);
}

}  // namespace kirveth
