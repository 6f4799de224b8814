// The command line of kirveth-batch and the parameters of its series.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "engine/series.h"

namespace kirveth::batch {

inline constexpr u32 kMaxGenerations = 4294967294u;  // the series counter must pass the budget
inline constexpr u32 kMaxSeries = 100000;
inline constexpr unsigned kMaxJobs = 1024;

struct Options {
  i32 sites = 200;
  std::string d12 = "2", d11 = "4";  // the deviations as typed, each a decimal number
  u32 generations = 5000000;
  std::optional<u32> seed;           // from the clock when not given
  u32 series = 1;
  unsigned jobs = 0;                 // 0: every core
  std::string report_dir;            // empty: no analysis files
  std::string runs_csv;              // empty: no per-run file
  bool json = false;
};

// What parsing decided: go on with `options`, or end with `exit_code` (0 after --help or
// --version, 2 after bad input) having written the text to `out` or `err`.
struct Parsed {
  std::optional<Options> options;
  int exit_code = 0;
};
Parsed ParseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Checks of single values; each returns an error message naming the option and the accepted
// range, or nothing when the value is good.
std::optional<std::string> ParseWhole(std::string_view option, std::string_view text, u32 low,
                                      u32 high, u32& value);
std::optional<std::string> ParseDeviations(std::string_view text, std::string& d12,
                                           std::string& d11);

// The parameters of every series: the fitnesses derived from the deviations exactly as the
// program derives them from the reply "D12 D11", then the site count and the budget as
// given. Returns an error message when a fitness is not positive.
std::optional<std::string> MakeParameters(const Options& options, Series& base);

}  // namespace kirveth::batch
