// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a series again with the engine alone, from the seed that a report names, and records
// what the live panels must show: for every generation its dot or its mark, and the running
// results at every redraw of the header.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/replies.h"
#include "engine/one_run.h"
#include "engine/poisson.h"
#include "engine/statistics.h"

namespace e2e {

using kirveth::i32;
using kirveth::RunEnd;
using kirveth::Series;
using kirveth::u32;
using kirveth::u64;

// What one generation of the series leaves in its column.
struct Column {
  enum Kind { Empty, Dot, Dieout, Line } kind = Empty;
  u32 nA2 = 0, nn = 0;  // for a dot
};

// The running results when the header is drawn anew (after every second panel).
struct Header {
  u64 A2Ext = 0, A1Ext = 0;
  u64 slowdie = 0;
  u32 generations = 0;  // simulated so far
};

struct Replay {
  std::unique_ptr<Series> s = std::make_unique<Series>();
  std::vector<Column> columns;  // by series generation, from 0
  std::vector<Header> headers;  // at each redraw after the first
};

// Records the generation loop's calls by series generation.
struct ReplaySink {
  Replay& r;
  u32 per_pair;  // generations in two full panels
  bool yield() { return false; }
  bool next_column() {
    // Called before the generation's counters advance: ma - 1 generations lie behind.
    const u32 done = r.s->ma - 1;
    if (done > 0 && done % per_pair == 0)
      r.headers.push_back({r.s->A2Ext, r.s->A1Ext, r.s->slowdie, done});
    r.columns.emplace_back();
    return false;
  }
  void plot_point(u64 nA2, u64 nn) {
    r.columns.back() = {Column::Dot, static_cast<u32>(nA2), static_cast<u32>(nn)};
  }
  void mark_run_end(RunEnd end) {
    r.columns.back().kind = end == RunEnd::Dieout ? Column::Dieout : Column::Line;
  }
};

inline Replay ReplaySeries(const std::string& sites, const std::string& deviations,
                           const std::string& delay, u32 seed, u32 columns_per_panel) {
  Replay r;
  Series& s = *r.s;
  kirveth::GetParameterValues({sites, deviations, delay}, s, s);
  kirveth::StartSeries(s, seed);
  ReplaySink sink{r, 2 * columns_per_panel};
  kirveth::RunSeries(s, sink);
  return r;
}

}  // namespace e2e
