// SPDX-License-Identifier: GPL-3.0-or-later
// The parameters of a series, set from numbers: the site count, the fitness deviations, the
// presentation delay and the budget. The dialogue reads the numbers from its replies
// (control/replies.h), kirveth-batch from its options, the page's lesson from its form.
#pragma once

#include "engine/series.h"

namespace kirveth {

// The defaults: the dialogue's for an empty reply, and kirveth-batch's for an option not given.
inline constexpr i32 kDefaultSites = 200;
inline constexpr double kDefaultDeviation12 = 2.0;  // percent above the fitness of 22
inline constexpr double kDefaultDeviation11 = 4.0;
inline constexpr double kDefaultDelay = 2.0;  // seconds between panels
inline constexpr u32 kFullBudget = 5000000;   // generations of a series
inline constexpr u32 kShortBudget = 20000;    // of one whose site count was typed ending in 01

// The largest seed: every 32-bit value is one.
inline constexpr u32 kMaxSeed = 4294967295u;

// The largest site count for which 4 * num, the gene count of an introduction, fits in
// 32 bits.
inline constexpr i32 kMaxSites = 1073741823;

// The largest site count of the draws engine with the long source: a generation's draws
// (about five per site) are held in memory, 20 MB at this size. The counts engine holds none
// and takes every site count up to kMaxSites, and so does `auto` with the long source, which
// chooses it there.
inline constexpr i32 kMaxSitesLong = 1000000;

// The largest site count a series of the source and the engine chosen may have.
constexpr i32 MostSites(RandomSource source, EngineChoice engine) {
  return source == RandomSource::Xoshiro && engine == EngineChoice::Draws ? kMaxSitesLong
                                                                          : kMaxSites;
}

// Sets the number of nesting sites, 1 ... kMaxSites, and what follows from it: `pop`, the
// initial population `ni` (all 22 but one heterozygous male), `p_A1`, and the start values
// of min_genes and nmax.
void SetSites(i32 num, Parameters& par, RunStatistics& st);

// Sets the fitnesses from the deviations of 12 and 11 from 22 in percent (22 is 100), and
// from them the fertilities: the expected family size of a 22 x 22 mating is 2.5.
void SetDeviations(double d12, double d11, Parameters& par);

// Sets the pause between panels in seconds; one of 0 or below is no pause.
void SetDelay(double seconds, Parameters& par);

// Every parameter of a series at once.
struct ParameterValues {
  i32 sites = kDefaultSites;  // 1 ... kMaxSites
  double d12 = kDefaultDeviation12, d11 = kDefaultDeviation11;
  u32 budget = kFullBudget;
  double delay = kDefaultDelay;
};
void SetParameters(const ParameterValues& values, Parameters& par, RunStatistics& st);

}  // namespace kirveth
