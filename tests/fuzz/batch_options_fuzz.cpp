// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch's command line: the options and the parameters of the series made from them.
//
// Input: the arguments after the program name, separated by zero bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

#include "batch/options.h"
#include "engine/parameters.h"
#include "engine/poisson.h"
#include "engine/series.h"

namespace {

using namespace kirveth;
using namespace kirveth::batch;

void Require(bool condition, const char* what) {
  kirveth::fuzz::Require(condition, "batch options", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto line = kirveth::fuzz::SplitCommandLine("kirveth-batch", data, size);
  if (!line) return -1;  // beyond any real command line; not kept in the corpus

  std::ostringstream out, err;
  const Parsed parsed = ParseOptions(line->argc(), line->argv.data(), out, err);
  if (parsed.merge) return 0;  // `merge` only names files
  if (!parsed.options) {
    // An end without options: help or version (exit 0, text on out) or a refusal (exit 2
    // with a message on err).
    Require(parsed.exit_code == 0 || parsed.exit_code == 2, "exit code neither 0 nor 2");
    Require(parsed.exit_code != 2 || !err.str().empty(), "a refusal without a message");
    Require(parsed.exit_code != 0 || !out.str().empty(), "help or version without text");
    return 0;
  }
  const Options& o = *parsed.options;
  Require(!o.sites.empty() && !o.deviations.empty(), "a sweep without points");
  for (const i32 sites : o.sites) Require(sites >= 1 && sites <= kMaxSites, "sites out of range");
  Require(o.series >= 1 && o.series <= kMaxSeries, "series count out of range");
  Require(o.jobs <= kMaxJobs, "job count out of range");
  Require(o.generations >= 1 && o.generations <= kMaxGenerations, "generations out of range");

  // The parameters of every point of the sweep (the first few of a large one).
  static Series* base = new Series;
  int points = 0;
  for (const i32 sites : o.sites)
    for (const Deviation& deviation : o.deviations) {
      if (++points > 16) return 0;
      *base = Series{};
      if (const auto error = MakeParameters(sites, deviation, o.generations, *base)) {
        Require(!error->empty(), "an empty error message");
        continue;
      }
      Require(base->fit[0] > 0 && base->fit[1] > 0 && base->fit[2] == 100.0, "fitnesses");
      Require(base->num == sites && base->max == o.generations, "sites or budget not as given");
      Poisson(*base, *base);
    }
  return 0;
}
