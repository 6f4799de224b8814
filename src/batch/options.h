// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of kirveth-batch and the parameters of its series.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parameters.h"
#include "engine/series.h"

namespace kirveth::batch {

inline constexpr u32 kMaxGenerations = 4294967294u;  // the series counter must pass the budget
inline constexpr u32 kMaxSeries = 100000;
inline constexpr unsigned kMaxJobs = 1024;
inline constexpr u32 kMaxPoints = 1000;          // parameter points of one sweep
inline constexpr u64 kMaxSeriesInAll = 1000000;  // points x series

// The largest fitness deviation: beyond about 6e155 the expected size of two families of
// two 11 parents, 2 x 2.5 x (fitness / 100)^2, is past the largest double.
inline constexpr double kMaxDeviation = 1e155;

// Fitness deviations of 12 and 11 from 22 in percent: the numbers the series use, and the
// texts as typed, which the outputs show (so that "2.50" stays "2.50").
struct Deviation {
  double d12 = kDefaultDeviation12, d11 = kDefaultDeviation11;
  std::string text12 = "2", text11 = "4";
  bool operator==(const Deviation&) const = default;
};

// The I-th (1 ... N) of N equal parts of a run's series.
struct Shard {
  u32 index = 1, count = 1;
};

struct Options {
  std::vector<i32> sites = {kDefaultSites};  // more than one value: a sweep
  std::vector<Deviation> deviations = {{}};  // the same
  u32 generations = kFullBudget;
  std::optional<u32> seed;     // from the clock when not given
  u32 series = 1;              // per parameter point
  unsigned jobs = 0;           // 0: every core
  std::string report_dir;      // empty: no analysis files
  std::string runs_csv;        // empty: no per-run file
  std::string points_csv;      // empty: no per-point file
  std::string plot;            // empty: no picture
  bool residuals = false;      // the sweep picture as simulated minus theory in SEs
  bool log_y = false;          // the picture's proportion on a log axis
  std::optional<Shard> shard;  // run only this part and print it as a shard document
  u32 run_limit = 0;           // a run still going after this many generations is held
                               // (counted as still polymorphic); 0: no limit
  RandomSource random = RandomSource::Xoshiro;  // the source every series draws from
  EngineChoice engine = EngineChoice::Auto;     // how each point's series make generations
  bool json = false;
};

// `kirveth-batch merge`: shard documents in, the output of one run out.
struct MergeOptions {
  std::vector<std::string> files;
  std::string points_csv, plot;
  std::string shard_table;  // empty: no per-shard file
  bool partial = false;     // a preview from the shards given, which need not be all
  bool residuals = false;
  bool log_y = false;
  bool json = false;
};

// What parsing decided: go on with `options` or `merge`, or end with `exit_code` (0 after
// --help or --version, 2 after bad input) having written the text to `out` or `err`.
struct Parsed {
  std::optional<Options> options;
  std::optional<MergeOptions> merge;
  int exit_code = 0;
};
Parsed ParseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Checks of single values; each returns an error message naming the option and the accepted
// range, or nothing when the value is good.
std::optional<std::string> ParseWhole(std::string_view option, std::string_view text, u32 low,
                                      u32 high, u32& value);
// "D12,D11": two finite decimal numbers, each at most kMaxDeviation.
std::optional<std::string> ParseDeviations(std::string_view text, Deviation& deviation);
// The files asked for, as (option, path) with empty paths not asked for: refuses two that
// are one file, and one that the analysis files in `report_dir` (when not empty) could take.
std::optional<std::string> CheckOutputs(
    const std::vector<std::pair<const char*, std::string>>& outputs, const std::string& report_dir);
// The size of a run: `points` parameter points (site counts times deviation pairs) of
// `series` series each.
std::optional<std::string> CheckRunSize(u64 points, u32 series);
// "I/N" with 1 <= I <= N.
std::optional<std::string> ParseShard(std::string_view text, Shard& shard);

// The parameters of a series: the site count, the deviations and the budget as given, no
// delay. Returns an error message when a fitness is not positive.
std::optional<std::string> MakeParameters(i32 sites, const Deviation& deviation, u32 generations,
                                          Series& base);

}  // namespace kirveth::batch
