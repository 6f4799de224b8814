// SPDX-License-Identifier: GPL-3.0-or-later
// Who hears of the program's runs as they end, besides the per-run file: the lesson beside
// the web page's canvas keeps its running estimate and histograms from these calls. At most
// one listener, set before the program's series begins; with none, the program runs its
// series exactly as before.
#pragma once

#include "engine/series.h"
#include "reporting/runs.h"

namespace kirveth {

class RunListener {
 public:
  virtual ~RunListener() = default;
  // The runs of `s` are about to begin: its parameters and seed are set.
  virtual void SeriesBegan(const Series& s) = 0;
  // A run of `s` has ended (or been cut off by the budget); the counters include it.
  virtual void RunEnded(const Series& s, const RunRow& row) = 0;
};

// Sets the listener (nullptr for none); it must outlive the series.
void ListenToRuns(RunListener* listener);
RunListener* CurrentRunListener();

}  // namespace kirveth
