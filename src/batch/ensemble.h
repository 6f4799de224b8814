// SPDX-License-Identifier: GPL-3.0-or-later
// Independent series, run on worker threads and handed on in the order they were given.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/distinct_runs.h"
#include "engine/series.h"
#include "reporting/analysis.h"
#include "reporting/runs.h"
#include "theory/histogram.h"

namespace kirveth::batch {

struct SeriesResult {
  u32 seed = 0;
  RandomSource source = RandomSource::Classic;
  Engine engine = Engine::Draws;
  u64 stream = 0;        // the long source's stream
  u64 blocks = 0;        // its position after the last draw
  RunStatistics st;      // final counters and the derived values
  u32 randint = 0;       // generator state after the last draw
  u64 draws = 0;         // numbers drawn from the generator in the whole series
  double seconds = 0.0;  // time this series took on its thread
  std::string report;    // name of its analysis file, when one was written
  TimeSums takeover_times, dieout_times;
  u64 held = 0;  // runs cut off by the per-run limit, still polymorphic
};

// One series to run: its parameters and tables, and its seed. Series of the same `group`
// (a parameter point) have their run lengths counted into one pair of histograms.
struct Task {
  const Series* base = nullptr;
  u32 seed = 0;
  u32 group = 0;
  RandomSource source = RandomSource::Classic;
  u64 stream = 0;  // the long source's stream: the run's first seed and the series' number
  Engine engine = Engine::Draws;
};

struct EnsembleSetup {
  std::vector<Task> tasks;
  u32 groups = 1;
  unsigned jobs = 1;
  std::string report_dir;    // analysis files go here when not empty
  std::FILE* csv = nullptr;  // per-run rows go here, in task order, when not null
  std::string scratch_dir;   // where each series keeps its rows until their turn
  u32 run_limit = 0;         // per run, in generations; 0: none
  // Called by the calling thread about five times a second and once at the end.
  std::function<void(u64 generations_done, u64 generations_total, double seconds)> progress;
};

// The lengths of one group's takeovers and dieouts.
struct GroupHistograms {
  TimeHistogram takeovers, dieouts;
  // With the program's source: the group's distinct finished runs, told apart by their start
  // states. Nothing where they were not counted: with the long source (whose runs all start
  // apart), from shards (which do not carry the starts), or, said by `no_memory_for_starts`,
  // when the map of start states could not be had.
  std::optional<DistinctRuns> distinct;
  bool no_memory_for_starts = false;
};

struct EnsembleOutcome {
  std::vector<SeriesResult> series;  // in task order; complete only when error is empty
  std::vector<GroupHistograms> groups;
  double wall_seconds = 0.0;
  unsigned jobs = 0;  // the jobs that could be started
  std::string error;  // why the ensemble stopped early
  // Why the per-run file, or the analysis files, could not be written: the series went on
  // without them, so that their results are not lost.
  std::string rows_error, report_error;
};

// Runs the series. Setting `stop` (from a signal handler, say) ends every series at its next
// check, within a fraction of a second; the outcome then names the interruption.
EnsembleOutcome RunEnsemble(const EnsembleSetup& setup, std::atomic<bool>& stop);

}  // namespace kirveth::batch
