// SPDX-License-Identifier: GPL-3.0-or-later
// The reference series of this folder: each file names its seed and replies
// (SEED_SITESREPLY_DEV12_DEV11.txt) and holds name=value lines of the final state, then the
// analysis-file lines from the takeover counts to the run totals.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/replies.h"
#include "engine/one_run.h"
#include "engine/poisson.h"
#include "engine/statistics.h"

namespace kirveth::reference {

struct Reference {
  std::string name;  // file name without ".txt"
  u32 seed = 0;
  std::string sites;                          // reply to the sites prompt, as typed
  std::string deviations;                     // reply to the deviations prompt ("2 4")
  std::map<std::string, std::string> values;  // name=value lines
  std::vector<std::string> lines;             // analysis lines, without line ends
};

inline std::string Path(const std::string& name) {
  return std::string(KIRVETH_VECTORS_DIR) + "/" + name + ".txt";
}

// Reads one reference; an unreadable file gives a Reference with no lines.
inline Reference Load(const std::string& name) {
  Reference r;
  r.name = name;
  std::istringstream parts(name);
  std::string seed, sites, d12, d11;
  std::getline(parts, seed, '_');
  std::getline(parts, sites, '_');
  std::getline(parts, d12, '_');
  std::getline(parts, d11, '_');
  r.seed = static_cast<u32>(std::stoul(seed));
  r.sites = sites;
  r.deviations = d12 + " " + d11;
  std::ifstream in(Path(name));
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (!line.empty() && line[0] != ' ' && eq != std::string::npos) {
      r.values[line.substr(0, eq)] = line.substr(eq + 1);
    } else if (!line.empty()) {
      r.lines.push_back(line);
    }
  }
  return r;
}

// Runs the reference's series with the engine as the program does, with the clock readings
// given: `start` when the runs begin and `now` at the end.
inline std::unique_ptr<Series> Run(const Reference& r, double start = 0.0, double now = 60.0) {
  auto s = std::make_unique<Series>();
  GetParameterValues({r.sites, r.deviations, "0"}, *s, *s);
  StartSeries(*s, r.seed);
  NullSink sink;
  RunSeries(*s, sink);
  s->start = start;
  ComputeStatistics(*s, s->num, now);
  return s;
}

// The final state of a series as the reference files state it, name=value.
inline std::map<std::string, std::string> FinalState(const Series& s) {
  std::ostringstream mm;
  mm.setf(std::ios::fixed);
  mm.precision(1);
  mm << s.sum_mm;
  return {
      {"seed", std::to_string(s.seed)},
      {"max", std::to_string(s.max)},
      {"num", std::to_string(s.num)},
      {"runs", std::to_string(s.runs)},
      {"A2Ext", std::to_string(s.A2Ext)},
      {"A1Ext", std::to_string(s.A1Ext)},
      {"slowdie", std::to_string(s.slowdie)},
      {"slowdiesum", std::to_string(s.slowdiesum)},
      {"crashes", std::to_string(s.crashes)},
      {"RunInProg", std::to_string(s.RunInProg)},
      {"sum_m", std::to_string(s.sum_m)},
      {"sum_mm", mm.str()},
      {"sumsumA1", std::to_string(s.sumsumA1)},
      {"sumsumA11", std::to_string(s.sumsumA11)},
      {"sumsumA12", std::to_string(s.sumsumA12)},
      {"min_genes", std::to_string(s.min_genes)},
      {"nmax", std::to_string(s.nmax)},
      {"ma", std::to_string(s.ma)},
      {"randint", std::to_string(s.randint)},
  };
}

// The lines of an analysis file's bytes from the takeover counts to the run totals, without
// the empty lines between them and without their CR LF ends.
inline std::vector<std::string> ResultLines(const std::string& report) {
  std::vector<std::string> out;
  bool in = false;
  std::size_t from = 0;
  while (from <= report.size()) {
    std::size_t at = report.find("\r\n", from);
    if (at == std::string::npos) at = report.size();
    const std::string line = report.substr(from, at - from);
    from = at + 2;
    if (line.rfind(" numbers of A1 takeovers", 0) == 0) in = true;
    if (in && !line.empty()) out.push_back(line);
    if (line.rfind(" total numbers of runs", 0) == 0) break;
  }
  return out;
}

// The short references (20,000 generations each); the default one takes seconds.
inline const std::vector<std::string>& ShortNames() {
  static const std::vector<std::string> names = {"4242_1_0_0", "777_201_2_4", "99_-301_5_10"};
  return names;
}
inline constexpr const char* kDefaultName = "12345_200_2_4";

}  // namespace kirveth::reference
