// Independent series of one parameter set, run on worker threads and handed on in seed order.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "reporting/analysis.h"
#include "reporting/runs.h"
#include "engine/series.h"

namespace kirveth::batch {

struct SeriesResult {
  u32 seed = 0;
  RunStatistics st;            // final counters and the derived values
  u32 randint = 0;             // generator state after the last draw
  double seconds = 0.0;        // time this series took on its thread
  std::string report;          // name of its analysis file, when one was written
  u64 takeover_time_sum = 0;   // takeover times summed in 64 bits
  double takeover_time_squares = 0.0;
};

struct EnsembleSetup {
  const Series* base = nullptr;   // parameters and tables; seed, randint and ma are set here
  u32 first_seed = 0;             // series k has the seed first_seed + k (modulo 2^32)
  u32 count = 1;
  unsigned jobs = 1;
  std::string report_dir;         // analysis files go here when not empty
  std::FILE* csv = nullptr;       // per-run rows go here, in seed order, when not null
  std::string scratch_dir;        // where each series keeps its rows until their turn
  // Called by the calling thread about five times a second and once at the end.
  std::function<void(u64 generations_done, u64 generations_total, double seconds)> progress;
};

struct EnsembleOutcome {
  std::vector<SeriesResult> series;  // in seed order; complete only when error is empty
  double wall_seconds = 0.0;
  std::string error;                 // why the ensemble stopped early
};

// Runs the series. Setting `stop` (from a signal handler, say) ends every series at its next
// check, within a fraction of a second; the outcome then names the interruption.
EnsembleOutcome RunEnsemble(const EnsembleSetup& setup, std::atomic<bool>& stop);

}  // namespace kirveth::batch
