// SPDX-License-Identifier: GPL-3.0-or-later
// Counts of run lengths in fixed bins: single generations up to 16, then eight bins to every
// doubling. The bins depend on nothing but the budget, so counts from separate machines add
// up exactly; kirveth-batch's shards and pictures and the web page's lesson count with them.
#pragma once

#include <bit>
#include <vector>

#include "engine/series.h"

namespace kirveth {

// Bin 0 holds runs of 1 generation, bin 14 of 15; from 16 on, bin 15 + 8 (k - 4) + j holds
// the lengths from 2^k + j 2^(k-3) up to the next bin's start.
inline u32 TimeBin(u32 m) {
  if (m < 16) return m - 1;
  const u32 k = 31u - static_cast<u32>(std::countl_zero(m));
  return 15 + 8 * (k - 4) + ((m >> (k - 3)) & 7u);
}

// The first length of bin b (for b one past the last bin, the first length after it).
inline u64 TimeBinStart(u32 b) {
  if (b < 15) return b + 1u;
  const u32 k = 4 + (b - 15) / 8, j = (b - 15) % 8;
  return (u64{1} << k) + u64{j} * (u64{1} << (k - 3));
}

struct TimeHistogram {
  std::vector<u64> counts;  // one per bin, up to the bin of the budget

  explicit TimeHistogram(u32 budget = 1) : counts(TimeBin(budget == 0 ? 1 : budget) + 1, 0) {}
  void Add(u32 m) {
    const u32 b = TimeBin(m);
    if (b >= counts.size()) counts.resize(b + 1, 0);
    ++counts[b];
  }
  void AddAll(const TimeHistogram& other) {
    if (other.counts.size() > counts.size()) counts.resize(other.counts.size(), 0);
    for (std::size_t b = 0; b < other.counts.size(); ++b) counts[b] += other.counts[b];
  }
};

// Sums over the runs of one kind in one series: their count, lengths and squared lengths,
// exactly (the lengths of a series add up to at most its generations, below 2^32, so the
// squares add up to less than 2^64).
struct TimeSums {
  u64 count = 0, sum = 0, squares = 0;
  void Add(u32 m) {
    ++count;
    sum += m;
    squares += static_cast<u64>(m) * m;
  }
};

}  // namespace kirveth
