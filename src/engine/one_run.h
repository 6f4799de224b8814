// SPDX-License-Identifier: GPL-3.0-or-later
// The generation loop: one run from a single new A1 to its end, and a whole series of runs.
#pragma once

#include <initializer_list>

#include "engine/counts.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/series.h"
#include "engine/statistics.h"

namespace kirveth {

// How a run ended. Stopped: the front end stopped it through its sink (the window was
// closed, an interrupt, a batch told to stop); nothing of the generation after it is counted.
// Held: the sink's per-run limit cut the run off while both alleles were present.
enum class RunEnd { Takeover, Dieout, Crash, InProgress, Stopped, Held };

// What the generation loop reports to. Every call is made through the concrete type, so a
// sink's calls inline and an empty sink costs nothing.
//   bool yield();                      once per generation; true to stop the run
//   bool next_column();                once per generation; true to stop the run (the
//                                      display was closed while it paused between panels)
//   void plot_point(u64 nA2, u64 nn);  every generation that continues its run
//   void mark_run_end(RunEnd);         once per run that ends in takeover, dieout or crash
// Optionally:
//   void genes(u64 nA1, u64 nn);       every generation, with its gene counts
//   u32 run_limit() const;             a run still going after this many generations ends
//                                      as Held (counted nowhere in the series' counters)
struct NullSink {
  bool yield() { return false; }
  bool next_column() { return false; }
  void plot_point(u64, u64) {}
  void mark_run_end(RunEnd) {}
};

// One generation of the series' engine: the adults n replaced by the offspring of nmin pairs
// (1 <= nmin, both sexes at least nmin strong).
inline void NextGeneration(Series& s) {
  if (s.engine == Engine::Counts) {
    ReproductionFromCounts(s);
  } else {
    Reproduction(s);
  }
}

// The counts of a generation that the loop reads: individuals 12 and 11, genes A1, A2 and
// in all, females and males. The draws engine's counts are the program's 32-bit counts, and
// so is their arithmetic (it wraps where the program's does); the counts engine's are 64-bit
// and never wrap (at most 4 x 13 x (2^30 - 1) genes).
struct GenerationCounts {
  u64 n12, n11, nA1, nA2, nn, females, males;
};
inline GenerationCounts CountGeneration(const Series& s) {
  const u64* n = s.n;
  GenerationCounts c;
  c.n12 = n[0] + n[3];
  c.n11 = n[1] + n[4];
  c.nA1 = 2 * c.n11 + c.n12;
  c.nA2 = 2 * (n[2] + n[5]) + c.n12;
  c.nn = c.nA1 + c.nA2;
  c.females = n[0] + n[1] + n[2];
  c.males = n[3] + n[4] + n[5];
  if (s.engine == Engine::Draws)
    for (u64* count : {&c.n12, &c.n11, &c.nA1, &c.nA2, &c.nn, &c.females, &c.males})
      *count = static_cast<u32>(*count);
  return c;
}

// Adds to a series' sum of slow-dieout genes or individuals, staying at 2^64 - 1 rather than
// wrapping. The draws engine's sums cannot get there (below 2^32 a generation, 2^32
// generations); the counts engine's only after more than 6e8 slow-dieout generations at the
// largest A1 count (2.8e10 genes, 13 young to each of 2^30 - 1 pairs).
inline void AddSaturating(u64& sum, u128 add) {
  constexpr u64 kMost = ~u64{0};
  sum = High64(add) != 0 || Low64(add) > kMost - sum ? kMost : sum + Low64(add);
}

// One run, from the initial population `ni` until A1 takes over, dies out, the population
// crashes or the budget is spent (past the budget, the series' source decides whether the run
// goes on to its end: CutsRunPastBudget). Returns how the run ended; Stopped when the sink
// stopped it, in which case nothing of the generation after it is counted.
template <class Sink>
RunEnd OneRun(Series& s, Sink& sink) {
  ++s.runs;
  // A run is decided by where its draws begin, since every run starts from `ni`.
  s.run_start = s.source == RandomSource::Classic ? u64{s.randint} : s.blocks;
  s.m = 0;
  // A run of any budget: no wrap (up to 2^32 generations of up to 2^35 genes with the counts
  // engine).
  u128 sumA1 = 0, sumA11 = 0, sumA12 = 0;
  for (int k = 0; k < 6; ++k) s.n[k] = s.ni[k];

  for (;;) {
    // Named values, not a structured binding: clang before 16 cannot name one in the
    // requires-expression below.
    const GenerationCounts counts = CountGeneration(s);
    const u64 n12 = counts.n12, n11 = counts.n11, nA1 = counts.nA1, nA2 = counts.nA2;
    const u64 nn = counts.nn;
    if constexpr (requires { sink.genes(nA1, nn); }) sink.genes(nA1, nn);

    if (sink.yield()) return RunEnd::Stopped;
    if (sink.next_column()) return RunEnd::Stopped;

    ++s.m;
    ++s.ma;
    sumA1 += nA1;
    sumA11 += n11;
    sumA12 += n12;
    if (nn < s.min_genes) s.min_genes = static_cast<u32>(nn);

    if (nA1 == 0 || nA2 == 0) {
      if (nn == 0) {
        ++s.crashes;
        sink.mark_run_end(RunEnd::Crash);
        return RunEnd::Crash;
      }
      if (nA1 == 0) {
        ++s.A1Ext;
        if (s.m > kSlowDieout) {
          ++s.slowdie;
          s.slowdiesum += s.m;
          AddSaturating(s.sumsumA1, sumA1);
          AddSaturating(s.sumsumA11, sumA11);
          AddSaturating(s.sumsumA12, sumA12);
        }
        sink.mark_run_end(RunEnd::Dieout);
        return RunEnd::Dieout;
      }
      ++s.A2Ext;
      s.sum_m += s.m;
      s.sum_mm += static_cast<double>(static_cast<u64>(s.m) * s.m);
      sink.mark_run_end(RunEnd::Takeover);
      return RunEnd::Takeover;
    }

    if (s.ma > s.max && CutsRunPastBudget(s)) {
      ++s.RunInProg;
      return RunEnd::InProgress;
    }
    if constexpr (requires { sink.run_limit(); })
      if (s.m >= sink.run_limit()) return RunEnd::Held;

    sink.plot_point(nA2, nn);

    s.ns[0] = counts.females;
    s.ns[1] = counts.males;
    s.nmin = static_cast<u32>(s.num);
    if (s.ns[0] < s.nmin) s.nmin = static_cast<u32>(s.ns[0]);
    if (s.ns[0] > s.nmax) s.nmax = s.ns[0];
    if (s.ns[1] < s.nmin) s.nmin = static_cast<u32>(s.ns[1]);
    if (s.ns[1] > s.nmax) s.nmax = s.ns[1];

    if (s.nmin > 0) {
      NextGeneration(s);
    } else {
      for (u64& count : s.n) count = 0;
    }
  }
}

// Sets where a series' draws begin: the program's generator at `seed`, or the long source's
// `stream` at its start (StreamNumber(seed, 0) for a series on its own), and the engine that
// makes its generations (Counts only with the long source).
inline void StartDraws(Series& s, u32 seed, RandomSource source, u64 stream,
                       Engine engine = Engine::Draws) {
  s.source = source;
  s.engine = engine;
  s.seed = s.randint = seed;
  s.stream = stream;
  s.blocks = 0;
  s.carry.blocks = s.carry.expect = 0;
  if (source == RandomSource::Xoshiro) s.lanes = StreamStart(s.stream);
}

// Puts the draws of a started series where a run began (the per-run file's run start: the
// generator state, or the long source's block in the series' stream), so that the run is
// replayed alone.
inline void ResumeDraws(Series& s, u64 run_start) {
  if (s.source == RandomSource::Classic) {
    s.randint = static_cast<u32>(run_start);
  } else {
    s.lanes = SkipBlocks(StreamStart(s.stream), run_start);
    s.blocks = run_start;
    s.carry.blocks = s.carry.expect = 0;
  }
}

// Readies a series whose parameters are set: counters reset, family tables computed, the
// draws at their start (the program's generator at `seed` unless told otherwise) and the
// first generation next.
inline void StartSeries(Series& s, u32 seed, RandomSource source, u64 stream,
                        Engine engine = Engine::Draws) {
  ResetStatistics(s);
  Poisson(s, s);
  StartDraws(s, seed, source, stream, engine);
  s.ma = 1;
}
inline void StartSeries(Series& s, u32 seed, RandomSource source = RandomSource::Classic) {
  StartSeries(s, seed, source, StreamNumber(seed, 0));
}

// Runs while the budget lasts: a run starts only within the budget, and the last one ends as
// the series' source decides (FinishesLastRun). Returns false when the sink stopped a run.
template <class Sink>
bool RunSeries(Series& s, Sink& sink) {
  while (s.ma <= s.max)
    if (OneRun(s, sink) == RunEnd::Stopped) return false;
  return true;
}

}  // namespace kirveth
