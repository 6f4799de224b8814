// SPDX-License-Identifier: GPL-3.0-or-later
// Family-size tables: Poisson thresholds built once per series from the fertilities.
#pragma once

#include "engine/series.h"

namespace kirveth {

// Fills `pi` and `pi2` from `w`, and the search rows that reproduction reads.
void Poisson(const Parameters& par, FamilyTables& tab);

// Number of leading entries of a search row below r; the same result as TableSearch on the
// row it was made from.
inline u32 FastSearch(const FamilyTables::SearchRow& row, u32 r) {
  const u32 g = row.guide[r >> 24];
  if (g & FamilyTables::kGuideAmbiguous) [[unlikely]] {
    u32 k = g & ~u32{FamilyTables::kGuideAmbiguous};
    while (row.t[k] < r) ++k;
    return k;
  }
  return g + (row.t[g] < r);
}

}  // namespace kirveth
