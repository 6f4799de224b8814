// SPDX-License-Identifier: GPL-3.0-or-later
// The per-run file: one CSV row for every run of a series, written under a scratch name
// beside the file and given its name only when complete, never over an existing file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "engine/one_run.h"
#include "files/new_file.h"

namespace kirveth {

// The header row of the per-run file.
inline constexpr const char* kRunsHeader =
    "seed,run,outcome,generations,first_generation,max_A1_genes,source,stream,run_start,"
    "engine\n";

// "takeover", "dieout", "crash", "held" or "in_progress", as the outcome column names them.
const char* RunOutcomeName(RunEnd end);

// Messages name the file after `option` ("--runs: ..."), the command-line option that asked
// for it.
class RunsFile {
 public:
  explicit RunsFile(std::string option = "--runs") : option_(std::move(option)) {}
  RunsFile(const RunsFile&) = delete;
  RunsFile& operator=(const RunsFile&) = delete;

  // Creates the scratch file and writes the header. Refuses a path that exists (whatever it
  // is) or whose directory cannot take a new file.
  std::optional<std::string> Open(const std::string& path);

  std::FILE* file() const { return file_.file(); }

  // Completes the file: flushed, synced and linked under its name. On failure the scratch
  // file is removed and the reason returned; when a file of that name appeared meanwhile, the
  // file is kept under a new name beside it, which the returned message gives.
  std::optional<std::string> Finish() { return file_.Finish("the per-run file"); }
  // The file itself, for a program that publishes it with others (PublishTogether).
  NewFile& new_file() { return file_; }

  // Drops the scratch file without giving it the name.
  void Abandon() { file_.Abandon(); }

 private:
  std::string option_;
  NewFile file_;
};

// A sink that hands every call on to `inner` (its per-run limit too, where it has one) and
// keeps the largest A1 gene count of the current run, for the rows.
template <class Inner>
struct RowSink {
  Inner& inner;
  u64 max_A1 = 0;

  bool yield() { return inner.yield(); }
  bool next_column() { return inner.next_column(); }
  void plot_point(u64 nA2, u64 nn) { inner.plot_point(nA2, nn); }
  void mark_run_end(RunEnd end) { inner.mark_run_end(end); }
  void genes(u64 nA1, u64 nn) {
    if (nA1 > max_A1) max_A1 = nA1;
    if constexpr (requires { inner.genes(nA1, nn); }) inner.genes(nA1, nn);
  }
  u32 run_limit() const requires requires(const Inner& i) { i.run_limit(); }
  { return inner.run_limit(); }
};

// One run's row as values: what the per-run file writes, and what a listener hears. A run is
// decided by where its draws begin and the engine that reads them, so `source`, `stream`,
// `start` and `engine` replay it alone (see ResumeDraws) and tell repeated runs apart from
// distinct ones.
struct RunRow {
  u32 seed = 0;  // the series' seed
  u64 run = 0;   // 1 for the first run of the series
  RunEnd end = RunEnd::InProgress;
  u32 generations = 0;  // the run's m: its last generation counted
  u32 first = 0;        // the series generation (ma) it began at
  u64 max_A1 = 0;       // the largest A1 gene count of any of its generations
  RandomSource source = RandomSource::Classic;
  u64 stream = 0;  // the long source's stream (the column is empty for the classic one)
  u64 start = 0;   // the generator state, or the long source's block, the run began at
  Engine engine = Engine::Draws;
};

// One row, in the order of kRunsHeader. The one writer of the per-run file's rows, for both
// programs and the page; a member added to RunRow does not compile here until it is written.
void WriteRunRow(std::FILE* rows, const RunRow& r);

// RunSeries with `on_run(const RunRow&)` called as each run ends, the run cut off by the
// budget (or held by the sink's per-run limit) included: the same runs, the same sink calls.
// The one place where a run's row is made. Returns false when the sink stopped a run (that
// run gets no row).
template <class Sink, class OnRun>
bool RunSeriesReporting(Series& s, Sink& sink, OnRun&& on_run) {
  RowSink<Sink> row_sink{sink};
  while (s.ma <= s.max) {
    const u32 first = s.ma;
    row_sink.max_A1 = 0;
    const RunEnd end = OneRun(s, row_sink);
    if (end == RunEnd::Stopped) return false;
    on_run(RunRow{s.seed, s.runs, end, s.m, first, row_sink.max_A1, s.source, s.stream, s.run_start,
                  s.engine});
  }
  return true;
}

// RunSeries with one row per run written to `rows`.
template <class Sink>
bool RunSeriesWithRows(Series& s, Sink& sink, std::FILE* rows) {
  return RunSeriesReporting(s, sink, [rows](const RunRow& r) { WriteRunRow(rows, r); });
}

}  // namespace kirveth
