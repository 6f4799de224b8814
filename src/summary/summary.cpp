// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/summary.h"

#include <cstdio>

#include "console/console.h"
#include "engine/statistics.h"
#include "kit/graphics.h"
#include "language/language.h"

namespace kirveth {
namespace {

unsigned long long N(u64 value) { return value; }  // a count of runs

// TRANSLATORS: the analysis file's name (such as 1000), then why it could not be written
// (the system's words).
constexpr const char* kAnalysisFailure = N_(" The analysis file %s could not be written: %s.");

}  // namespace

std::string AnalysisFailureLine(const SavedAnalysis& saved) {
  const int n =
      std::snprintf(nullptr, 0, kAnalysisFailure, saved.name.c_str(), saved.error.c_str());
  std::string line(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
  std::snprintf(line.data(), line.size(), kAnalysisFailure, saved.name.c_str(),
                saved.error.c_str());
  line.resize(line.size() - 1);
  return line;
}

Next ShowSummary(const Series& s, const SavedAnalysis& saved) {
  kit::cleardevice();
  kit::setcolor(0);
  console.home();

  gpf4(1, "%s", "");
  // TRANSLATORS: the numbers of takeovers (t.o.), dieouts (d.o.) and slow dieouts (s.d.o.,
  // those that took more than 200 generations) of A1, in this order.
  gpf4(1, _(" number of A1 t.o., d.o., and s.d.o.  =  %llu  %llu  %llu"), N(s.A2Ext), N(s.A1Ext),
       N(s.slowdie));
  if (ProportionsDefined(s))
    // TRANSLATORS: the percentages of the runs that ended in takeover and in slow dieout.
    gpf4(1, _(" percentages of A1 takeovers and slow dieouts =  %4.2lf%%  %4.2lf%%"), 100 * s.prop,
         100 * s.prop2);
  // TRANSLATORS: the mean number of generations that a takeover of A1 took.
  if (MeanDefined(s)) gpf4(1, _(" mean of A1 takeover times  =  %8.2lf"), s.mean_m);
  // TRANSLATORS: the numbers of crashes (the population died out) and of runs in progress
  // (cut off at the end of the budget), in this order.
  gpf4(1, _(" number of crashes and runs in progress  =  %llu  %lu"), N(s.crashes),
       static_cast<unsigned long>(s.RunInProg));
  // The generations are printed unsigned: past 2^31 of them a signed conversion would show a
  // negative number.
  // TRANSLATORS: the numbers of runs and of generations of the series, in this order.
  gpf4(1, _(" total numbers of runs and generations  =  %llu  %lu"), N(s.runs),
       static_cast<unsigned long>(static_cast<u32>(s.ma - 1u)));
  // TRANSLATORS: the smallest and the largest population size of the series, in this order.
  gpf4(1, _(" minimum maximum population size  =  %lu  %llu"),
       static_cast<unsigned long>(s.min_genes / 2u),
       static_cast<unsigned long long>(LargestPopulation(s, s.engine)));
  // The program's source picks exactly only up to 1024 per sex; the long one at any size, and
  // the counts engine makes no picks.
  if (s.engine == Engine::Counts) {
    // TRANSLATORS: counts is the name of a way of simulating (an engine): keep it as it is.
    gpf4(1, "%s", _(" (The counts engine is exact at any population size.)"));
  } else if (s.source == RandomSource::Xoshiro) {
    // TRANSLATORS: xoshiro is the name of a random source: keep it as it is.
    gpf4(1, "%s", _(" (With the xoshiro source the picks are exact at any population size.)"));
  } else {
    // TRANSLATORS: the largest population size that the program's random source simulates
    // exactly.
    gpf4(1, "%s", _(" (The maximum must be < 2048 or the simulation is invalid.)"));
  }
  // TRANSLATORS: the time that the series took.
  gpf4(1, _(" total time in minutes  = %5.2lf"), s.rtime / 60);
  // TRANSLATORS: the speed of the simulation, in thousands (k) of organisms a second.
  gpf4(2, _(" rate in organisms per second  =  %ldk"), static_cast<long>(s.rate / 1000));
  if (!saved.ok) gpf4(2, _(kAnalysisFailure), saved.name.c_str(), saved.error.c_str());
  // TRANSLATORS: the last prompt; any reply, Return alone too, ends the program.
  gpf4(-1, "%s", _("      Type return to quit.  "));
  return Next::Quit;
}

}  // namespace kirveth
