// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "batch/commands.h"
#include "batch/ensemble.h"
#include "batch/memory.h"
#include "batch/outputs.h"
#include "batch/progress.h"
#include "batch/reserve.h"
#include "batch/run_setup.h"
#include "batch/shards.h"
#include "batch/signals.h"
#include "engine/statistics.h"
#include "reporting/clock.h"
#include "reporting/runs.h"

namespace kirveth::batch {

int Run(const Options& options) {
  RunPlan plan;
  plan.sites = options.sites;
  plan.deviations = options.deviations;
  plan.generations = options.generations;
  plan.series = options.series;
  plan.reports = !options.report_dir.empty();
  plan.run_limit = options.run_limit;
  plan.first_seed = SeriesSeed(options.seed);
  plan.random = options.random;
  plan.engine = options.engine;
  std::vector<Point> points;
  if (auto error = MakePoints(plan, points)) return Refuse(*error);
  const TaskRange range = options.shard ? ShardTasks(plan.SeriesCount(), *options.shard)
                                        : TaskRange{0, plan.SeriesCount()};
  // A run that cannot fit in memory is refused now, not when its results are gathered; one
  // whose jobs cannot all fit runs on fewer.
  unsigned jobs = options.jobs ? options.jobs : std::min(UsableCores(), kMaxJobs);
  const JobsThatFit fit = FitJobs(
      RunMemoryNeed(plan, range.end - range.begin, options.json || options.shard),
      AvailableMemory(), static_cast<unsigned>(std::min<u64>(jobs, range.end - range.begin)));
  if (fit.error) return Refuse(*fit.error);
  // The results' JSON tree is taken apart with 16 bytes a series.
  if (options.json || options.shard) HoldBackAtLeast(16 * (range.end - range.begin));
  if (fit.jobs < std::min<u64>(jobs, range.end - range.begin)) {
    std::cerr << "kirveth-batch: " << fit.jobs << (fit.jobs == 1 ? " job" : " jobs")
              << " instead of " << jobs << ", as many as the memory allows\n";
    jobs = fit.jobs;
  }

  // Before any file is made, so that an interruption always cleans up.
  InstallSignals();

  // Scratch files that killed runs left where this one writes: removed, and said.
  std::vector<std::string> folders;
  for (const std::string* path : {&options.runs_csv, &options.points_csv, &options.plot})
    if (!path->empty()) folders.push_back(FolderOf(*path));
  if (plan.reports) folders.push_back(options.report_dir);
  for (const std::string& said : ClearLeftScratchFiles(folders))
    std::cerr << "kirveth-batch: " << said << "\n";

  if (plan.reports)
    if (auto error = CheckReportDir(options.report_dir)) return Refuse(*error);
  RunsFile runs;
  if (!options.runs_csv.empty())
    if (auto error = runs.Open(options.runs_csv)) return Refuse(*error);
  Products products;
  products.residuals = options.residuals;
  products.log_y = options.log_y;
  if (auto error = products.Open(options.points_csv, options.plot)) return Refuse(*error);

  if (auto error = MakeRoomForFiles(jobs, !options.runs_csv.empty())) return Refuse(*error);

  EnsembleSetup setup;
  setup.tasks = MakeTasks(plan, points, range);
  setup.groups = plan.PointCount();
  setup.jobs = jobs;
  setup.run_limit = options.run_limit;
  setup.report_dir = options.report_dir;
  setup.csv = runs.file();
  setup.scratch_dir = FolderOf(options.runs_csv);
  if (::isatty(STDERR_FILENO)) setup.progress = DrawProgress;

  EnsembleOutcome outcome = RunEnsemble(setup, StopFlag());
  if (!outcome.error.empty()) {
    if (setup.progress) std::fprintf(stderr, "\n");
    if (StopSignal() != 0) {
      std::cerr << "kirveth-batch: interrupted (seed " << plan.first_seed
                << "); nothing more written\n";
      return 128 + StopSignal();
    }
    std::cerr << "kirveth-batch: " << outcome.error << " (seed " << plan.first_seed << ")\n";
    return 1;
  }
  // A per-run file or an analysis file that cannot be completed is said, and the results
  // still printed.
  int code = 0;
  if (!outcome.report_error.empty()) {
    std::cerr << "kirveth-batch: " << outcome.report_error << "; the analysis files after it "
              << "were not written\n";
    code = 1;
  }
  if (!outcome.rows_error.empty()) {
    std::cerr << "kirveth-batch: --runs: " << outcome.rows_error << "; no per-run file made\n";
    runs.Abandon();
    code = 1;
  }
  // The per-run file is given its name with the run's other files.
  NewFile* rows = runs.file() ? &runs.new_file() : nullptr;
  if (rows) products.with.push_back({rows, "the per-run file"});

  const unsigned started = outcome.jobs;  // fewer than asked when threads ran out
  Results results = Gather(plan, std::move(outcome), range);
  results.timing.jobs = static_cast<unsigned>(
      std::min<u64>(started ? started : jobs, std::max<u64>(1, range.end - range.begin)));
  if (options.shard) {
    // Where it ran, for the merge's per-shard table.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) results.timing.host = host;
    if (rows) code = std::max(code, PublishOutputs({{rows, "the per-run file"}}, "kirveth-batch"));
    const bool whole = PrintResults([&](std::ostream& out) {
      out << ShardJson(plan, *options.shard, range, results, results.timing.jobs, &StopFlag())
          << "\n";  // compact, as dump()
    });
    if (!whole) {
      std::cerr << "kirveth-batch: interrupted; the results are cut short\n";
      return 128 + StopSignal();
    }
  } else if (const int written =
                 products.Write(plan, points, results, options.json, "kirveth-batch")) {
    code = std::max(code, written);  // an interrupt's code over a file's failure
  }
  return Finish("kirveth-batch", code);
}

}  // namespace kirveth::batch
