// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/poisson.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kirveth {
namespace {

// A probability scaled to 4294967295 and truncated. The conversion saturates, so that
// fertilities that make no sense (negative, or so large that the terms overflow to NaN)
// still give a well-defined row instead of an out-of-range conversion: NaN and values below
// 0 give 0, values at or above the scale give 4294967295.
u32 Threshold(double p) {
  const double scaled = p * 4294967295.0;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 4294967295.0) return 4294967295u;
  return static_cast<u32>(scaled);
}

// Running maximum of `n` entries, padded, and the guide over the top 8 bits of a draw.
void MakeSearchRow(const u32* row, int n, FamilyTables::SearchRow& out) {
  u32 running = 0;
  for (int k = 0; k < 24; ++k) {
    running = k < n ? std::max(running, row[k]) : 4294967295u;
    out.t[k] = running;
  }
  out.vector_entries = 0;
  for (int k = 0; k < 24; ++k) {
    out.flipped[k] = out.t[k] ^ 0x80000000u;
    out.vector_entries += out.t[k] < FamilyTables::kVectorTop;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    out.halving[0][i] = out.flipped[i < 2 ? 8 * i + 3 : 23];
    out.halving[1][i] = out.flipped[i < 4 ? 4 * i + 1 : 23];
    out.halving[2][i] = out.flipped[2 * i];
  }
  for (u32 j = 0; j < 256; ++j) {
    const u32 lowest = j << 24, highest = lowest | 0xFFFFFFu;
    u32 lo = 0, hi = 0;
    while (out.t[lo] < lowest) ++lo;
    while (out.t[hi] < highest) ++hi;
    out.guide[j] =
        static_cast<unsigned char>(hi - lo >= 2 ? (lo | FamilyTables::kGuideAmbiguous) : lo);
  }
}

// The outcomes of a two-family search row with their weights, heaviest first. The search
// finds k when t[k - 1] < r <= t[k] (t[-1] being -1), so outcome k has t[k] - t[k - 1] of the
// 2^32 draws; t[20] is 4294967295.
void MakeOutcomes(const FamilyTables::SearchRow& row, FamilyTables::Outcomes& out) {
  const u32* t = row.t;
  u32 size[21];
  u64 weight[21];
  u32 parts = 0;
  for (u32 k = 0; k <= 20; ++k) {
    const u64 w = k == 0 ? u64{t[0]} + 1 : u64{t[k]} - t[k - 1];
    if (w == 0) continue;
    size[parts] = k;
    weight[parts] = w;
    ++parts;
  }
  u32 order[21];
  for (u32 i = 0; i < parts; ++i) order[i] = i;
  // Equal weights keep the order of their sizes.
  std::stable_sort(order, order + parts, [&](u32 a, u32 b) { return weight[a] > weight[b]; });
  out = {};
  out.parts = parts;
  for (u32 i = 0; i < parts; ++i) {
    out.size[i] = size[order[i]];
    out.weight[i] = weight[order[i]];
  }
}

}  // namespace

void Poisson(const Parameters& par, FamilyTables& tab) {
  const double* w = par.w;
  double p[20];
  for (int f = 0; f < 3; ++f) {
    for (int g = 0; g <= f; ++g) {
      p[0] = 1.0;
      for (int h = 1; h <= 12; ++h) p[h] = p[h - 1] * w[f] * w[g] / h;
      for (int h = 1; h <= 12; ++h) p[h] = p[h - 1] + p[h];
      for (int h = 0; h <= 12; ++h) {
        p[h] = std::exp(-(w[f] * w[g])) * p[h];
        tab.pi[f][g][h] = tab.pi[g][f][h] = Threshold(p[h]);
      }
      tab.pi[f][g][13] = tab.pi[g][f][13] = 4294967295u;
    }
  }
  for (int f = 0; f < 3; ++f) {
    for (int g = 0; g <= f; ++g) {
      p[0] = 1.0;
      for (int h = 1; h <= 19; ++h) p[h] = p[h - 1] * 2.0 * w[f] * w[g] / h;
      for (int h = 1; h <= 19; ++h) p[h] = p[h - 1] + p[h];
      for (int h = 0; h <= 19; ++h) {
        p[h] = std::exp(w[f] * w[g] * -2.0) * p[h];
        tab.pi2[f][g][h] = tab.pi2[g][f][h] = Threshold(p[h]);
      }
      tab.pi2[f][g][20] = tab.pi2[g][f][20] = 4294967295u;
    }
  }
  for (int f = 0; f < 3; ++f) {
    for (int g = 0; g < 3; ++g) {
      MakeSearchRow(tab.pi[f][g], 14, tab.one[f][g]);
      MakeSearchRow(tab.pi2[f][g], 21, tab.two[f][g]);
      MakeOutcomes(tab.two[f][g], tab.outcomes[f][g]);
    }
  }
}

}  // namespace kirveth
