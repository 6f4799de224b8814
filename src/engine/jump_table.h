// SPDX-License-Identifier: GPL-3.0-or-later
// The program's generator k steps ahead, as the affine map R(i + k) = A(k) * R(i) + C(k),
// for the vector phase sets that form a stretch of draws side by side instead of one after
// another: lanes that start at the draws 1 ... L ahead of a known state and step by A(L),
// C(L).
#pragma once

#include "engine/random.h"

namespace kirveth {

inline constexpr u32 kJumps = 1024;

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

// A(k) and C(k) for k below kJumps.
inline constexpr JumpTable kJump = MakeJumpTable();

// The state `count` draws after r.
inline u32 SkipDraws(u32 r, u64 count) {
  if (count < kJumps) return kJump.a[count] * r + kJump.c[count];
  return Advance(r, count);
}

}  // namespace kirveth
