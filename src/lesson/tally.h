// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson beside the web page's canvas: what it keeps of the program's series as runs end,
// and the texts it hands to the page. It hears the runs as the program's run listener, so the
// program and its analysis file are untouched; the theory, the interval and the mean with its
// error come from the same code as kirveth-batch's.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/series.h"
#include "reporting/run_listener.h"
#include "theory/estimate.h"
#include "theory/histogram.h"
#include "theory/wording.h"

namespace kirveth::lesson {

class Tally : public RunListener {
 public:
  Tally() = default;
  // `shown` (kept by the caller for the tally's life): the page's wording of the theory's
  // texts, which theory_json() then adds for the page to show.
  explicit Tally(const Wording* shown) : shown_(shown) {}

  void SeriesBegan(const Series& s) override;
  void RunEnded(const Series& s, const RunRow& row) override;

  // Changes with every run end and every new series, for the page to tell whether to redraw.
  u64 version() const { return version_; }

  // The series' parameters and the theory for them, as one JSON object (as TheoryJson gives
  // them); null before the series begins.
  const std::string& theory_json() const { return theory_; }
  // Counts, the takeover proportion with its interval, mean times with their errors, the
  // two histograms of the runs so far and what became of the run in progress at the budget
  // (finished, or cut off with the expected effect of leaving it out), as one JSON object.
  std::string StateJson() const;
  // The runs that ended since the last call, one row each, as kirveth-batch's per-run file
  // has them, the header before the first row of each series: taken as the runs go, so that
  // the page builds its file a piece at a time and no row is kept here once taken.
  std::string TakeRunsCsv();
  // Changes with every new series, for the page to tell whose rows it takes.
  u64 series() const { return series_; }

 private:
  // The rows not yet taken, written as they end (a stream on the heap, whose buffer the
  // tally's moves leave where it is).
  struct RowText {
    RowText();
    ~RowText();
    RowText(const RowText&) = delete;
    RowText& operator=(const RowText&) = delete;
    std::string Take();
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
  };

  const Wording* shown_ = nullptr;
  std::string theory_ = "null";
  u32 budget_ = 0;
  bool finishes_last_run_ = false;  // the series' source finishes the run the budget cuts
  u64 runs_ = 0;
  std::unique_ptr<RowText> rows_ = std::make_unique<RowText>();
  u64 series_ = 0;
  u64 counts_[4] = {};  // by RunEnd: takeover, dieout, crash, in progress
  u64 slow_dieouts_ = 0;
  u64 generations_ = 0;  // all runs' generations: the series' generations so far
  TimeSums times_[2];    // takeover and dieout times, as kirveth-batch sums them
  TimeHistogram histogram_[2];
  // Takeovers counted when the ended runs reached 1, 2, 3, ... and then about 10% more each
  // time: how the estimate closed in.
  struct Point {
    u64 ended, takeovers;
  };
  std::vector<Point> history_;
  u64 next_point_ = 1;
  u64 version_ = 0;
};

// The parameters and the theory, {"parameters", "theory"} (theory_json.h's English, which the
// lesson's files keep), and where `shown` is given the texts that the page shows in its
// wording, "shown" (ShownJson). Tally::theory_json gives them for the series; the page asks
// for them before the series begins, for the replies about to be typed.
std::string TheoryJson(const Parameters& par, const Wording* shown = nullptr);

}  // namespace kirveth::lesson
