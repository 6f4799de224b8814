// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/csv_output.h"

#include <optional>
#include <string>

#include "batch/format.h"
#include "batch/summary.h"

namespace kirveth::batch {

namespace {
using ull = unsigned long long;
using ul = unsigned long;
}  // namespace

void WritePointsCsv(std::FILE* out, const RunPlan& plan, const std::vector<Point>& points,
                    const Results& results) {
  std::fputs(
      "point,sites,d12,d11,s,first_seed,series,runs,takeovers,dieouts,slow_dieouts,"
      "crashes,runs_in_progress,ended_runs,takeover_proportion,wilson_low,wilson_high,"
      "mean_takeover_time,se_takeover_time,mean_dieout_time,se_dieout_time,branching,"
      "kimura,haldane,max_population,draws,random,distinct_runs,distinct_proportion,"
      "distinct_wilson_low,distinct_wilson_high,budget,generations_simulated,cut_off_bias,"
      "run_limit,runs_held,escape_proportion,escape_wilson_low,escape_wilson_high,"
      "theory_takeover_time,theory_dieout_time,engine\n",
      out);
  auto field = [](const std::optional<double>& v) {
    return v ? Printf(",%.10g", *v) : std::string(",");
  };
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    const Summary sum = Summarize(results.points[k], *p.base);
    const Theory th = Predict(*p.base, plan.run_limit);
    std::string row = Printf(
        "%lu,%ld,%s,%s,%.10g,%lu,%lu,%llu,%llu,%llu,%llu,%llu,%llu,%llu", static_cast<ul>(k + 1),
        static_cast<long>(p.sites), p.deviation.text12.c_str(), p.deviation.text11.c_str(), th.s,
        static_cast<ul>(p.first_seed), static_cast<ul>(plan.series), static_cast<ull>(sum.runs),
        static_cast<ull>(sum.takeovers), static_cast<ull>(sum.dieouts),
        static_cast<ull>(sum.slow_dieouts), static_cast<ull>(sum.crashes),
        static_cast<ull>(sum.in_progress), static_cast<ull>(sum.ended));
    row += field(sum.proportion);
    row += sum.proportion ? Printf(",%.10g,%.10g", sum.wilson.low, sum.wilson.high)
                          : std::string(",,");
    row += field(sum.mean_time) + field(sum.se_time) + field(sum.dieout_time.mean) +
           field(sum.dieout_time.se) + field(th.branching_value.value) + field(th.kimura.value) +
           field(th.haldane.value) +
           Printf(",%llu,%llu,%s", static_cast<ull>(sum.max_population),
                  static_cast<ull>(sum.draws), RandomSourceName(plan.random));
    // The runs told apart by their starts: all of them with the long source, counted with
    // the program's one, empty where the shards did not carry the starts.
    if (sum.source != RandomSource::Classic) {
      row += Printf(",%llu", static_cast<ull>(sum.Finished())) + field(sum.proportion) +
             (sum.proportion ? Printf(",%.10g,%.10g", sum.wilson.low, sum.wilson.high)
                             : std::string(",,"));
    } else if (sum.distinct_counted) {
      row += Printf(",%llu", static_cast<ull>(sum.distinct)) + field(sum.distinct_proportion) +
             (sum.distinct_proportion
                  ? Printf(",%.10g,%.10g", sum.distinct_wilson.low, sum.distinct_wilson.high)
                  : std::string(",,"));
    } else {
      row += ",,,,";
    }
    // The budget of a series, the generations of all series, and with the classic source
    // the expected effect on the proportion of leaving out each series' last run.
    row += Printf(",%lu,%llu", static_cast<ul>(p.base->max), static_cast<ull>(sum.generations)) +
           field(sum.finishes_last_runs ? std::nullopt : sum.cut_off.proportion);
    // The per-run limit and the runs it held, with the proportion that escaped early loss
    // (held or taken over); then the mean run lengths of theory.
    if (plan.run_limit) {
      row +=
          Printf(",%lu,%llu", static_cast<ul>(plan.run_limit), static_cast<ull>(sum.held)) +
          field(sum.escape.value) +
          (sum.escape.value ? Printf(",%.10g,%.10g", sum.escape.wilson.low, sum.escape.wilson.high)
                            : std::string(",,"));
    } else {
      row += ",,0,,,";
    }
    row += field(th.takeover_time.value) + field(th.dieout_time.value);
    row += std::string(",") + EngineName(plan.EngineAt(p.sites)) + "\n";
    std::fputs(row.c_str(), out);
  }
}

}  // namespace kirveth::batch
