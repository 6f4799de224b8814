// SPDX-License-Identifier: GPL-3.0-or-later
// Independent series, run on worker threads and handed on in the order they were given.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
  // With the program's source: every run start of the group's finished runs, as
  // RunStartKey, sorted and each once (a run is decided by its start, so these are its
  // distinct runs). Not counted for the long source, whose runs all start apart.
  std::vector<u64> starts;
  bool starts_counted = false;
};

// A finished run's start state and outcome (0 takeover, 1 dieout, 2 crash) in one number.
constexpr u64 RunStartKey(u64 start, u32 outcome) { return start << 2 | outcome; }
constexpr u32 RunStartOutcome(u64 key) { return static_cast<u32>(key & 3u); }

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
