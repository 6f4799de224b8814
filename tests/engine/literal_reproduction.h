// SPDX-License-Identifier: GPL-3.0-or-later
// Reproduction written out step by step, one draw at a time, as plainly as the rules read:
// the definition, which the engine's skeleton (engine/reproduction_steps.h) on every path and
// with either source is compared with.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/random.h"
#include "engine/series.h"
#include "engine/streams.h"

namespace kirveth::testing {

struct LiteralResult {
  u32 nmate[3][3] = {};  // matings after folding, before the families use them up
  u32 segregated = 0;    // offspring of the types 12 x 11, 12 x 22 and 12 x 12
  u32 offspring = 0;
  u64 draws = 0;
  u64 refused = 0;  // draws that picks refused and read again
};

// The program's source: each draw is the generator's next state; a pick reads one draw.
struct ClassicDraws {
  Series& s;
  u32 next() { return Draw(s.randint); }
  u32 position(u32 n) { return UniformPosition(next(), n); }
  u64 refused = 0;
};

// The long source: draw i of a reproduction is lane i % 16's output at its step i / 16, each
// reproduction starting a fresh block; a pick reads (x * n) >> 32 of its draw x, reading the
// next draw instead while the low half of that product is below 2^32 mod n.
struct LongDraws {
  Series& s;
  u32 block[kLanes] = {};
  u32 used = kLanes;
  u32 carried = 0;  // blocks read from those the series carried over
  u32 next() {
    if (used == kLanes && carried < s.carry.blocks) {
      std::copy_n(s.carry.draws + kLanes * carried++, kLanes, block);
      ++s.blocks;
      used = 0;
    } else if (used == kLanes) {
      for (u32 j = 0; j < kLanes; ++j) {
        Xoshiro128 g{{s.lanes.w[0][j], s.lanes.w[1][j], s.lanes.w[2][j], s.lanes.w[3][j]}};
        block[j] = g.next();
        for (int w = 0; w < 4; ++w) s.lanes.w[w][j] = g.s[w];
      }
      ++s.blocks;
      used = 0;
    }
    return block[used++];
  }
  u64 refused = 0;
  u32 position(u32 n) {
    u64 product = u64{next()} * n;
    while (static_cast<u32>(product) < (u64{1} << 32) % n) {
      ++refused;
      product = u64{next()} * n;
    }
    return static_cast<u32>(product >> 32);
  }
};

template <class Source>
LiteralResult LiteralSteps(Series& s, Source& source) {
  LiteralResult out;
  u32 nmate[3][3] = {};
  u32 noff[3] = {};
  auto draw = [&] {
    ++out.draws;
    return source.next();
  };
  auto position = [&](u32 n) {
    ++out.draws;
    return source.position(n);
  };

  while (s.ns[1] > s.nmin) {
    s.left3 = position(s.ns[1]);
    switch (PickByPosition(s.left3, s.n[3], s.n[4])) {
      case Pick::G12:
        --s.n[3];
        break;
      case Pick::G11:
        --s.n[4];
        break;
      case Pick::G22:
        break;
    }
    --s.ns[1];
  }

  for (u32 h = 1; h <= s.nmin; ++h) {
    int male = 2;
    if (s.n[3] > 0) {
      male = 0;
      --s.n[3];
    } else if (s.n[4] > 0) {
      male = 1;
      --s.n[4];
    }
    s.left3 = position(s.ns[0]);
    int female = 2;
    switch (PickByPosition(s.left3, s.n[0], s.n[1])) {
      case Pick::G12:
        female = 0;
        --s.n[0];
        break;
      case Pick::G11:
        female = 1;
        --s.n[1];
        break;
      case Pick::G22:
        break;
    }
    --s.ns[0];
    ++nmate[female][male];
  }

  nmate[0][1] += nmate[1][0];
  nmate[0][2] += nmate[2][0];
  nmate[1][2] += nmate[2][1];
  nmate[1][0] = nmate[2][0] = nmate[2][1] = 0;
  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) out.nmate[f][g] = nmate[f][g];

  auto families = [&](int f, int g) {
    u32 total = 0;
    u32& c = nmate[f][g];
    while (c > 1) {
      total += TableSearch(s.pi2[f][g], draw());
      c -= 2;
    }
    while (c > 0) {
      total += TableSearch(s.pi[f][g], draw());
      c -= 1;
    }
    return total;
  };
  noff[1] += families(1, 1);
  noff[2] += families(2, 2);
  noff[0] += families(1, 2);
  for (u32 size = families(0, 1); size > 0; --size) {
    ++out.segregated;
    ++noff[draw() < kHalf ? 0 : 1];
  }
  for (u32 size = families(0, 2); size > 0; --size) {
    ++out.segregated;
    ++noff[draw() < kHalf ? 0 : 2];
  }
  for (u32 size = families(0, 0); size > 0; --size) {
    ++out.segregated;
    const u32 r = draw();
    ++noff[r < kQuarter ? 1 : r < kHalf ? 2 : 0];
  }

  for (u64& count : s.n) count = 0;
  for (int g = 0; g < 3; ++g) {
    out.offspring += noff[g];
    for (; noff[g] > 0; --noff[g]) ++s.n[draw() < kHalf ? g : 3 + g];
  }
  out.refused = source.refused;
  out.draws += out.refused;
  return out;
}

inline LiteralResult LiteralReproduction(Series& s) {
  if (s.source == RandomSource::Classic) {
    ClassicDraws d{s};
    return LiteralSteps(s, d);
  }
  LongDraws d{s};
  const LiteralResult out = LiteralSteps(s, d);
  // The carried blocks not read stay the stream's next ones.
  std::copy(s.carry.draws + kLanes * d.carried, s.carry.draws + kLanes * s.carry.blocks,
            s.carry.draws);
  s.carry.blocks -= d.carried;
  return out;
}

// The next `blocks` blocks of a series' stream: those it carries, then its lanes'.
inline std::vector<u32> NextDraws(const Population& p, u32 blocks) {
  std::vector<u32> out(p.carry.draws, p.carry.draws + kLanes * std::min(blocks, p.carry.blocks));
  XoshiroLanes lanes = p.lanes;
  const std::size_t have = out.size();
  out.resize(std::size_t{kLanes} * blocks);
  if (out.size() > have) FillBlocksScalar(lanes, out.data() + have, (out.size() - have) / kLanes);
  return out;
}

}  // namespace kirveth::testing
