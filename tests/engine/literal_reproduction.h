// Reproduction written out step by step, one draw at a time, as plainly as the rules read:
// the yardstick that the engine's optimised reproduction is compared with.
#pragma once

#include "engine/random.h"
#include "engine/series.h"

namespace kirveth::testing {

struct LiteralResult {
  u32 nmate[3][3] = {};  // matings after folding, before the families use them up
  u32 segregated = 0;    // offspring of the types 12 x 11, 12 x 22 and 12 x 12
  u32 offspring = 0;
  u64 draws = 0;
};

inline LiteralResult LiteralReproduction(Series& s) {
  LiteralResult out;
  u32 nmate[3][3] = {};
  u32 noff[3] = {};
  auto draw = [&] {
    ++out.draws;
    return Draw(s.randint);
  };

  while (s.ns[1] > s.nmin) {
    s.left3 = UniformPosition(draw(), s.ns[1]);
    switch (PickByPosition(s.left3, s.n[3], s.n[4])) {
      case Pick::G12: --s.n[3]; break;
      case Pick::G11: --s.n[4]; break;
      case Pick::G22: break;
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
    s.left3 = UniformPosition(draw(), s.ns[0]);
    int female = 2;
    switch (PickByPosition(s.left3, s.n[0], s.n[1])) {
      case Pick::G12: female = 0; --s.n[0]; break;
      case Pick::G11: female = 1; --s.n[1]; break;
      case Pick::G22: break;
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

  for (u32& count : s.n) count = 0;
  for (int g = 0; g < 3; ++g) {
    out.offspring += noff[g];
    for (; noff[g] > 0; --noff[g]) ++s.n[draw() < kHalf ? g : 3 + g];
  }
  return out;
}

}  // namespace kirveth::testing
