// SPDX-License-Identifier: GPL-3.0-or-later
// The parameters of a series, derived from the three replies of the dialogue.
#pragma once

#include <string_view>

#include "engine/series.h"

namespace kirveth {

// The replies as typed; an empty string is Return alone and selects the default.
struct Replies {
  std::string_view sites;       // "Number of nesting sites (default: 200) = "
  std::string_view deviations;  // "% Fitness deviations of 12 and 11 from 22 (two numbers): "
  std::string_view delay;       // "Presentation delay in seconds (default: 2) = "
};

// The largest site count for which 4 * num, the gene count of an introduction, fits in
// 32 bits.
inline constexpr i32 kMaxSites = 1073741823;

// The largest site count with the long source: a generation's draws (about five per site)
// are held in memory, 20 MB at this size.
inline constexpr i32 kMaxSitesLong = 1000000;

// The largest site count a series of the source may have.
constexpr i32 MostSites(RandomSource source) {
  return source == RandomSource::Xoshiro ? kMaxSitesLong : kMaxSites;
}

// Derives every parameter of a series, and the start values of min_genes and nmax. `num` and
// `delay` on entry are the previous series' values (0 and 0.0 in the first series): a reply
// that holds no number keeps them. Site counts are made valid: the absolute value is taken,
// a count that ends in 01 sets a budget of 20,000 and loses one site (unless it is 1), and
// the result is brought into 1 ... most_sites (at most kMaxSites).
void GetParameterValues(const Replies& replies, Parameters& par, RunStatistics& st,
                        i32 most_sites = kMaxSites);

// Sets the number of nesting sites, 1 ... kMaxSites, and what follows from it: `pop`, the
// initial population `ni` (all 22 but one heterozygous male), `p_A1`, and the start values
// of min_genes and nmax.
void SetSites(i32 num, Parameters& par, RunStatistics& st);

// Formatted input of one decimal integer ("%ld" into a signed 32-bit value): leading blanks
// and a sign, digits up to the first other character; values beyond the range saturate.
// Returns false, leaving `value` alone, when the reply starts with no number.
bool ReadLong(std::string_view text, i32& value);

}  // namespace kirveth
