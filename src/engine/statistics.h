// SPDX-License-Identifier: GPL-3.0-or-later
// Start, running and end-of-series statistics. The clock is passed in: the engine reads none.
#pragma once

#include "engine/series.h"

namespace kirveth {

inline constexpr double kSecondsPerDay = 86400.0;

// Which end-of-series values are defined, stated once for every screen, file and output.
// Ended runs: takeovers + dieouts (each at most the budget, so the sum cannot wrap).
inline u64 EndedRuns(const RunStatistics& st) { return st.A1Ext + st.A2Ext; }
// prop and prop2, the proportions of takeovers and slow dieouts among the ended runs.
inline bool ProportionsDefined(const RunStatistics& st) { return EndedRuns(st) > 0; }
// mean_m, the mean takeover time.
inline bool MeanDefined(const RunStatistics& st) { return st.A2Ext > 0; }
// var_m, sd_m and se_m, the spread of the takeover times.
inline bool SpreadDefined(const RunStatistics& st) { return st.A2Ext > 1; }
// mean_sumA1, mean_sumA11 and mean_sumA12, the gene counts per slow-dieout generation.
inline bool SlowDieoutMeansDefined(const RunStatistics& st) { return st.slowdiesum != 0; }

// The largest population size of a series, twice nmax, as the reports print it: in the
// program's 32-bit arithmetic with the draws engine, whose counts are the program's, and in
// full with the counts engine, whose counts pass 2^32.
inline u64 LargestPopulation(const RunStatistics& st, Engine engine) {
  return engine == Engine::Draws ? u64{static_cast<u32>(st.nmax * 2u)} : st.nmax * 2u;
}

// Zeroes the counters and sums of a series; leaves min_genes, nmax, ma, start and the
// derived values alone.
void ResetStatistics(RunStatistics& st);

// The proportions shown while the runs go on: as at the end of the series when any run has
// ended in takeover or dieout, otherwise 0.
void RunningProportions(RunStatistics& st);

// Derives the end-of-series values. `now` is the clock reading at the end, in seconds of the
// day; a series that spans midnight is allowed for by adding one day.
void ComputeStatistics(RunStatistics& st, i32 num, double now);

// Seconds from `from` to `to`, two readings of a clock that starts again at midnight.
double Elapsed(double from, double to);

// Organisms per second as a signed 32-bit value: 0 when no time was measured, the largest
// value when the quotient does not fit.
i32 Rate(u32 generations, i32 num, double rtime);

// The seed of a series from a clock reading: seconds * 49710, truncated.
u32 SeedFromClock(double seconds);

}  // namespace kirveth
