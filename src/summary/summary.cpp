// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/summary.h"

#include "console/console.h"
#include "engine/statistics.h"
#include "kit/graphics.h"

namespace kirveth {
namespace {

unsigned long long N(u64 value) { return value; }  // a count of runs

}  // namespace

std::string AnalysisFailureLine(const SavedAnalysis& saved) {
  return " The analysis file " + saved.name + " could not be written: " + saved.error + ".";
}

Next ShowSummary(const Series& s, const SavedAnalysis& saved) {
  kit::cleardevice();
  kit::setcolor(0);
  console.home();

  gpf4(1, "%s", "");
  gpf4(1, " number of A1 t.o., d.o., and s.d.o.  =  %llu  %llu  %llu", N(s.A2Ext), N(s.A1Ext),
       N(s.slowdie));
  if (ProportionsDefined(s))
    gpf4(1, " percentages of A1 takeovers and slow dieouts =  %4.2lf%%  %4.2lf%%", 100 * s.prop,
         100 * s.prop2);
  if (MeanDefined(s)) gpf4(1, " mean of A1 takeover times  =  %8.2lf", s.mean_m);
  gpf4(1, " number of crashes and runs in progress  =  %llu  %lu", N(s.crashes),
       static_cast<unsigned long>(s.RunInProg));
  // The generations are printed unsigned: past 2^31 of them a signed conversion would show a
  // negative number.
  gpf4(1, " total numbers of runs and generations  =  %llu  %lu", N(s.runs),
       static_cast<unsigned long>(static_cast<u32>(s.ma - 1u)));
  gpf4(1, " minimum maximum population size  =  %lu  %llu",
       static_cast<unsigned long>(s.min_genes / 2u),
       static_cast<unsigned long long>(LargestPopulation(s, s.engine)));
  // The program's source picks exactly only up to 1024 per sex; the long one at any size, and
  // the counts engine makes no picks.
  if (s.engine == Engine::Counts) {
    gpf4(1, " (The counts engine samples exactly at any population size.)");
  } else if (s.source == RandomSource::Xoshiro) {
    gpf4(1, " (With the xoshiro source the picks are exact at any population size.)");
  } else {
    gpf4(1, " (The maximum must be < 2048 or the simulation is invalid.)");
  }
  gpf4(1, " total time in minutes  = %5.2lf", s.rtime / 60);
  gpf4(2, " rate in organisms per second  =  %ldk", static_cast<long>(s.rate / 1000));
  if (!saved.ok) gpf4(2, "%s", AnalysisFailureLine(saved).c_str());
  gpf4(-1, "      Type return to quit.  ");
  return Next::Quit;
}

}  // namespace kirveth
