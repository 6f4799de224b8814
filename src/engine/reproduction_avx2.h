// SPDX-License-Identifier: GPL-3.0-or-later
// The stretches of draws that the AVX2 reproduction reads, each formed eight at a time from
// the generator state that precedes it: R(i + k) = A(k) * R(i) + C(k). Every function reads
// the `count` draws that follow the state r and leaves r itself alone; the caller moves on
// with Skip(r, count). Call them only where Avx2Available().
#pragma once

#include "engine/series.h"

namespace kirveth::avx2 {

// The state `count` draws after r.
u32 Skip(u32 r, u64 count);

// Number of the draws at or above one half.
u32 UpperHalves(u32 r, u32 count);

// The same for `parts` stretches that follow one another, counts[i] draws each:
// upper[i] is the number of the draws of stretch i at or above one half.
void UpperHalvesSplit(u32 r, const u32* counts, int parts, u32* upper);

// Number of the draws below a quarter (`quarter`) and at or above one half (`half`).
void Quarters(u32 r, u32 count, u32& quarter, u32& half);

// Total of the family sizes of c matings of one type: c / 2 searches of `two`, then one of
// `one` when c is odd. Reads c / 2 + c % 2 draws.
u32 Families(u32 r, u32 c, const FamilyTables::SearchRow& two, const FamilyTables::SearchRow& one);

// `count` picks by position among `n` individuals, one fewer after each pick, of which the
// first c12 are 12 and the first ca1 are 12 or 11. Lowers c12 and ca1 as the picks take
// them, exactly as one pick after another would.
void Picks(u32 r, u32 n, u32 count, u32& c12, u32& ca1);

}  // namespace kirveth::avx2
