// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/text_output.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "batch/format.h"
#include "batch/summary.h"
#include "batch/timing.h"
#include "engine/statistics.h"

namespace kirveth::batch {

namespace {

std::string SourceLine(RandomSource source) {
  if (source == RandomSource::Classic)
    return "random source: classic (the program's generator; the series of seed S is the "
           "series of 'kirveth --seed S')\n";
  return "random source: xoshiro (xoshiro128++ in 16 lanes, period 2^128 - 1; series t of the "
         "run draws the stream (first seed, t) alone; picks exact at any population)\n";
}

// What made the generations: the engine of every point, and how `auto` chose it.
std::string EngineLine(const RunPlan& plan) {
  // The choice of explanation below rests on comparing this text with the engine names. When a
  // sweep uses both engines the text matches neither, and it already says where each applies, so
  // no explanation is added.
  const std::string used = plan.EnginesUsed(), from = std::to_string(kCountsFromSites);
  std::string line = "engine: " + used;
  if (used == EngineName(Engine::Counts))
    line += " (each generation sampled from its six counts, exact in distribution)";
  else if (used == EngineName(Engine::Draws))
    line += " (a draw for every chance event, the program's reproduction)";
  // Tests the option rather than the engine used, so the reason for the choice is printed even
  // when all points ended up on one engine.
  if (plan.engine == EngineChoice::Auto)
    line += ", as --engine auto chooses: counts from " + from +
            " sites with xoshiro, where it is the faster, draws otherwise";
  return line + "\n";
}

std::string Chance(double v) { return ChanceText(v); }

std::string Interval95(const Interval& w) { return Chance(w.low) + " to " + Chance(w.high); }

// The dash stands for a prediction that does not apply, so that the sweep's table keeps its
// column.
std::string TheoryValue(const Prediction& p) { return p.value ? Chance(*p.value) : "-"; }

// Tries the cases from the least to the most informative: runs that cannot repeat, starts that
// were not counted (with the reason), and finally the count itself. A line is returned in every
// case, so the reader can tell "not counted" from "none repeated".
std::string DistinctLine(const Summary& sum) {
  if (sum.source != RandomSource::Classic)
    return Printf(
        "distinct runs        all %llu (each run starts at its own place in its "
        "series' stream)\n",
        static_cast<unsigned long long>(sum.Finished()));
  // The 512 MiB of the message are 2^32 bits, one for each state of the generator.
  if (!sum.distinct_counted)
    return sum.distinct_no_memory
               ? "distinct runs        not counted (no memory for the 512 MiB map of start "
                 "states)\n"
               : "distinct runs        not counted (the shards do not carry their runs' "
                 "starts)\n";
  std::string line = Printf(
      "distinct runs        %llu of %llu finished runs, counted by their "
      "start states",
      static_cast<unsigned long long>(sum.distinct),
      static_cast<unsigned long long>(sum.Finished()));
  // The proportion is missing when no distinct run ended in takeover or dieout, for instance when
  // all of them crashed; the count is still printed then.
  if (sum.distinct_proportion)
    line += "; takeover proportion on them " + Chance(*sum.distinct_proportion) +
            ", 95% Wilson interval " + Interval95(sum.distinct_wilson);
  return line + "\n";
}

using ull = unsigned long long;
using ul = unsigned long;

// Formats one optional number for a table column. `width` must equal the full width that `format`
// produces, its leading space included: " %10.2f" goes with 11, and a missing value becomes 10
// spaces and a dash. It must be at least 1, as width - 1 is turned into an unsigned length.
std::string Counted(const char* format, const std::optional<double>& v, int width) {
  return v ? Printf(format, *v) : std::string(static_cast<std::size_t>(width - 1), ' ') + "-";
}

// The runs that the per-run limit cut off; under overdominance, those held at the balance.
std::string HeldLine(const Summary& sum, u32 limit, const Theory& th, const std::string& where) {
  // For a single point `where` is empty and the line begins with the count. In a sweep it becomes,
  // for example, "held: point 2: ", since the lines of several points are printed together below
  // the table.
  const std::string lead = where.empty() ? "" : "held: " + where;
  // This branch dereferences th.balance, so it relies on Predict setting a balance whenever the
  // regime is overdominant. The other regimes get a wording without one.
  if (th.regime == Regime::Overdominant)
    return Printf(
        "%s%llu runs held at the balance (p* = %.4f): still polymorphic after the run "
        "limit of %lu generations, counted neither as takeover nor as dieout\n",
        lead.c_str(), static_cast<ull>(sum.held), *th.balance, static_cast<ul>(limit));
  return Printf(
      "%s%llu runs held at the run limit: still polymorphic after %lu generations, "
      "counted neither as takeover nor as dieout\n",
      lead.c_str(), static_cast<ull>(sum.held), static_cast<ul>(limit));
}

// Under a run limit: the runs that escaped early loss (held or taken over), beside the
// branching value, which is the chance of that escape where A1 is held at a balance.
std::string EscapeLine(const Summary& sum, const Theory& th, const std::string& lead) {
  // With nothing held and nothing ended the proportion would be 0/0. Crashes and runs in progress
  // do not help, since they are not in the denominator.
  if (!sum.escape.value) return lead + "undefined: no run held or ended\n";
  // The denominator printed is held + ended, the same one that Summarize used for the proportion.
  // The branching value is added only under overdominance, where it means escape from early loss
  // and so can be set beside this figure; elsewhere it is left to the theory lines.
  return lead + Chance(*sum.escape.value) +
         Printf(
             " (%llu held and %llu taken over, of the %llu runs held, taken over or died out; "
             "crashes and runs in progress left out), 95%% Wilson interval ",
             static_cast<ull>(sum.held), static_cast<ull>(sum.takeovers),
             static_cast<ull>(sum.held + sum.ended)) +
         Interval95(sum.escape.wilson) +
         (th.branching_value.value && th.regime == Regime::Overdominant
              ? "; the branching process's chance of escaping early loss " +
                    Chance(*th.branching_value.value)
              : std::string()) +
         "\n";
}

// The generations simulated against what the budgets gave; `cut_off` last runs were held past
// the finish limit and cut off there, so not every last run was finished.
std::string GenerationsText(bool finishes, u64 budget, u64 generations, u64 cut_off) {
  // Without finishing, the series stop at their budgets, so a single total says everything, and
  // `budget` and `cut_off` are not used.
  if (!finishes)
    return Printf(
        "%llu in all, as the budgets give: the run in progress at each series' end is cut "
        "off there and left out (the classic source's rule)",
        static_cast<ull>(generations));
  // Budgets of 4000 and 4100 generations simulated print as 100 past them, 2.500% more. The
  // subtraction is unsigned, so `generations` must not be below `budget`. A budget of zero prints
  // 0.000% instead of dividing by zero.
  return Printf(
             "%llu in all: %llu of the budgets and %llu past them (%.3f%% more), finishing "
             "each series' last run",
             static_cast<ull>(generations), static_cast<ull>(budget),
             static_cast<ull>(generations - budget),
             budget
                 ? 100.0 * static_cast<double>(generations - budget) / static_cast<double>(budget)
                 : 0.0) +
         (cut_off ? Printf(" but %llu, cut off at the finish limit", static_cast<ull>(cut_off))
                  : std::string());
}

// One line per prediction. With no value, the condition explains why the theory does not apply;
// with one, it follows the meaning in brackets. The name is padded to 19 characters so that the
// values line up.
std::string TheoryLine(const char* name, const Prediction& p) {
  if (!p.value) return Printf("  %-19s  does not apply: %s\n", name, Plain(p.condition).c_str());
  return Printf("  %-19s  %s  %s (%s)\n", name, Chance(*p.value).c_str(), Plain(p.meaning).c_str(),
                Plain(p.condition).c_str());
}

// A mean time of theory, in generations as runs are counted; where it does not compare with
// the simulated mean, its meaning says so.
std::string TimeLine(const char* name, const TimePrediction& t) {
  // The same layout as TheoryLine, but the value goes through TimeText, since it is a number of
  // generations and not a chance.
  if (!t.value) return Printf("  %-19s  does not apply: %s\n", name, Plain(t.condition).c_str());
  return Printf("  %-19s  %s  %s (%s)\n", name, TimeText(*t.value).c_str(),
                Plain(t.meaning).c_str(), Plain(t.condition).c_str());
}

// Prints the full report of one point: the settings, a table with a row per series, the ensemble's
// results with their cautions, and last the theory to compare them with. All ensemble figures come
// from the one Summary made here, so they agree with one another.
void PrintPoint(std::ostream& out, const RunPlan& plan, const Point& point,
                const PointResult& result) {
  const Series& base = *point.base;
  const Summary sum = Summarize(result, base);
  // The run limit is passed on because it is part of what the theory has to predict for; 0 means
  // that there is none.
  const Theory th = Predict(base, plan.run_limit);

  out << "kirveth-batch " KIRVETH_VERSION "\n";
  // The labels read 22, 12, 11, but `fit` keeps 12 at index 0, 11 at index 1 and 22 at index 2,
  // hence the order of the arguments.
  out << Printf(
      "%ld nesting sites, fitness deviations of 12 and 11 from 22: %s %s "
      "(fitness 22 12 11 = %.1f %.1f %.1f), %lu generations per series\n",
      static_cast<long>(base.num), point.deviation.text12.c_str(), point.deviation.text11.c_str(),
      base.fit[2], base.fit[0], base.fit[1], static_cast<ul>(base.max));
  // Taken from the results and not from plan.series, so that the text describes the series that
  // are really there.
  const u32 count = static_cast<u32>(result.series.size());
  // Seeds wrap modulo 2^32, and the inner cast to u32 keeps the last one in step: first seed
  // 4294967295 with 3 series ends at seed 1.
  out << Printf("seed %lu, %lu series (seeds %lu to %lu)\n", static_cast<ul>(plan.first_seed),
                static_cast<ul>(count), static_cast<ul>(plan.first_seed),
                static_cast<ul>(static_cast<u32>(plan.first_seed + count - 1)));
  out << SourceLine(plan.random);
  out << EngineLine(plan) << "\n";

  // The headings are spaced by hand to match the widths in the row formats below; a change to one
  // needs the same change in the other.
  out << "      seed       runs  takeovers    dieouts   slow  crashes  in prog  takeover %"
         "   mean time        sd        se  min pop  max pop";
  if (plan.reports) out << "  report";
  out << "\n";
  for (const SeriesResult& r : result.series) {
    const RunStatistics& st = r.st;
    out << Printf("%10lu %10llu %10llu %10llu %6llu %8llu %8lu", static_cast<ul>(r.seed),
                  static_cast<ull>(st.runs), static_cast<ull>(st.A2Ext), static_cast<ull>(st.A1Ext),
                  static_cast<ull>(st.slowdie), static_cast<ull>(st.crashes),
                  static_cast<ul>(st.RunInProg));
    // Eleven spaces and a dash fill the same 12 characters as " %11.2f", so a series with no
    // defined proportion or mean does not shift the columns after it.
    out << (ProportionsDefined(st) ? Printf(" %11.2f", 100 * st.prop) : std::string(11, ' ') + "-");
    out << (MeanDefined(st) ? Printf(" %11.2f", st.mean_m) : std::string(11, ' ') + "-");
    // The deviation and the error become defined together, so one test covers both columns of 10
    // characters.
    out << (SpreadDefined(st) ? Printf(" %9.2f %9.3f", st.sd_m, st.se_m)
                              : std::string(9, ' ') + "-" + std::string(9, ' ') + "-");
    // min_genes counts genes, two to an organism, and is halved; nmax is doubled, as in Summarize.
    // Both columns thus show whole populations.
    out << Printf(" %8lu %8llu", static_cast<ul>(st.min_genes / 2),
                  static_cast<ull>(u64{st.nmax} * 2));
    if (plan.reports) out << "  " << r.report;
    out << "\n";
  }

  // The braces around kSlowDieout make it exactly the unsigned int that %u expects, and would not
  // compile if the value did not fit.
  out << Printf(
      "\nensemble of %lu series: %llu runs, %llu takeovers, %llu dieouts, %llu slow "
      "dieouts (> %u generations), %llu crashes, %llu runs in progress\n",
      static_cast<ul>(count), static_cast<ull>(sum.runs), static_cast<ull>(sum.takeovers),
      static_cast<ull>(sum.dieouts), static_cast<ull>(sum.slow_dieouts), unsigned{kSlowDieout},
      static_cast<ull>(sum.crashes), static_cast<ull>(sum.in_progress));
  // Runs in progress are passed on only where last runs are finished, for there they are the ones
  // stopped at the finish limit. With the classic source they are the ordinary cut at the budget,
  // which the text already explains.
  out << "generations          "
      << GenerationsText(sum.finishes_last_runs, sum.budget, sum.generations,
                         sum.finishes_last_runs ? sum.in_progress : 0)
      << "\n";
  if (plan.run_limit) out << HeldLine(sum, plan.run_limit, th, "");
  // Placed before the estimates, so that a reader meets the reasons for doubt before the numbers.
  // It prints nothing when no caution holds.
  out << Cautions(sum, "");
  // Missing when sum.ended is 0, for example when the runs all crashed or were held. The line is
  // printed all the same, with the reason.
  if (sum.proportion)
    out << "takeover proportion  " + Chance(*sum.proportion) +
               Printf(
                   " (%llu of the %llu runs that ended in takeover or dieout; crashes and "
                   "runs in progress left out), 95%% Wilson interval ",
                   static_cast<ull>(sum.takeovers), static_cast<ull>(sum.ended)) +
               Interval95(sum.wilson) + "\n";
  else
    out << "takeover proportion  undefined: no run ended in takeover or dieout\n";
  if (plan.run_limit) out << EscapeLine(sum, th, "escape proportion    ");
  out << DistinctLine(sum);
  // A single takeover gives a mean but no standard error, so se_time is handed over as an optional
  // and must not be dereferenced here.
  if (sum.mean_time) {
    out << "mean takeover time   " << MeanText(*sum.mean_time, sum.se_time) << "\n";
  } else {
    out << "mean takeover time   undefined: no takeover\n";
  }
  if (sum.dieout_time.mean) {
    out << "mean dieout time     " << MeanText(*sum.dieout_time.mean, sum.dieout_time.se) << "\n";
  } else {
    out << "mean dieout time     undefined: no dieout\n";
  }

  // s12 and s11 are relative to the fitness of 22: with w22 = 100 and w12 = 102, s12 is 0.0200.
  out << Printf(
      "\ntheory for a single new A1: %s, s12 = (w12 - w22)/w22 = %.4f, s11 = (w11 - w22)/w22 "
      "= %.4f\n",
      RegimeName(th.regime), th.s, th.s11);
  out << "  " << Plain(th.meaning) << "\n";
  out << TheoryLine("branching process", th.branching_value);
  out << TheoryLine("Haldane 2s12", th.haldane);
  out << TheoryLine("Kimura u", th.kimura);
  out << TimeLine("mean takeover time", th.takeover_time);
  out << TimeLine("mean dieout time", th.dieout_time);
}

// Used both to measure the column and to fill it in PrintText; the two must give the same text or
// the table would lose its alignment.
std::string DeviationText(const Deviation& d) { return d.text12 + "," + d.text11; }

}  // namespace

// Chooses between two layouts. One point gets the detailed report with a row per series; a sweep
// gets a row per point, with the notes gathered beneath the table. Both end with the same speed
// line.
void PrintText(std::ostream& out, const RunPlan& plan, const std::vector<Point>& points,
               const Results& results) {
  const Totals totals = Total(points, results);
  // A plan that is not a sweep must still hold one point, because element 0 of both vectors is
  // read without a check.
  if (!plan.IsSweep()) {
    PrintPoint(out, plan, points[0], results.points[0]);
    out << SpeedLine(totals, results.timing);
    return;
  }

  out << "kirveth-batch " KIRVETH_VERSION "\n";
  std::string sites, deviations;
  // Appended piece by piece: gcc 12 warns falsely (-Wrestrict) on " " + std::to_string(s).
  for (const i32 s : plan.sites) sites.append(sites.empty() ? "" : " ").append(std::to_string(s));
  for (const Deviation& d : plan.deviations)
    deviations.append(deviations.empty() ? "" : " ").append(DeviationText(d));
  out << Printf(
      "sweep of %lu points: nesting sites %s; fitness deviations of 12 and 11 from "
      "22: %s; %lu generations per series\n",
      static_cast<ul>(plan.PointCount()), sites.c_str(), deviations.c_str(),
      static_cast<ul>(plan.generations));
  if (plan.run_limit)
    out << Printf("run limit: a run still going after %lu generations is held\n",
                  static_cast<ul>(plan.run_limit));
  // The sum is made in 64 bits and then cut to 32, which gives the wrapped seed of the last
  // series: first seed 1 with 6 points of 10 series ends at seed 60.
  const u32 last = static_cast<u32>(plan.first_seed + plan.SeriesCount() - 1);
  // Here k counts from 1, as in the table, while MakePoints counts from 0; hence the (k - 1).
  out << Printf(
      "%lu series per point, seeds %lu to %lu: point k has the %lu seeds from "
      "%lu + %lu (k - 1)\n",
      static_cast<ul>(plan.series), static_cast<ul>(plan.first_seed), static_cast<ul>(last),
      static_cast<ul>(plan.series), static_cast<ul>(plan.first_seed), static_cast<ul>(plan.series));
  out << SourceLine(plan.random);
  out << EngineLine(plan) << "\n";

  // Seven is the length of the heading "D12,D11", so the column is never narrower than its title;
  // a longer pair of deviations widens it for all rows.
  std::size_t width = 7;
  for (const Point& p : points) width = std::max(width, DeviationText(p.deviation).size());
  // The * in a format takes its width as an int, and a std::size_t passed there would not match.
  const int w = static_cast<int>(width);
  // These widths must agree with the row built from several pieces in the loop below. The
  // separating spaces are part of the pieces there, so "mean time" is 11 wide here and " %10.2f"
  // there.
  out << Printf(
      "%5s %10s  %-*s %9s %11s %10s %10s %10s %8s %8s%12s  %-24s%11s%8s%11s%11s%11s%12s  "
      "%s\n",
      "point", "sites", w, "D12,D11", "s", "first seed", "runs", "takeovers", "dieouts", "crashes",
      "in prog", "proportion", "95% interval", "mean time", "se", "branching", "Kimura", "Haldane",
      "theory time", "regime");
  // Collected while the rows are printed and written after the table, so that long lines do not
  // break it up.
  std::string cautions;
  u64 budget = 0, generations = 0, cut_off = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    const Summary sum = Summarize(results.points[k], *p.base);
    budget += sum.budget;
    generations += sum.generations;
    // Counts the runs stopped at the finish limit. Ordinary cuts at the budget stay out, as
    // GenerationsText would otherwise report them as unfinished last runs.
    if (sum.finishes_last_runs) cut_off += sum.in_progress;
    const Theory th = Predict(*p.base, plan.run_limit);
    if (plan.run_limit) {
      // The points are numbered from 1 in these notes as in the first column, so a note can be
      // matched to its row.
      cautions += HeldLine(sum, plan.run_limit, th, Printf("point %lu: ", static_cast<ul>(k + 1)));
      cautions +=
          EscapeLine(sum, th, Printf("escape proportion: point %lu: ", static_cast<ul>(k + 1)));
    }
    cautions += Cautions(sum, Printf("point %lu: ", static_cast<ul>(k + 1)));
    out << Printf("%5lu %10ld  %-*s %9.4f %11lu %10llu %10llu %10llu %8llu %8llu",
                  static_cast<ul>(k + 1), static_cast<long>(p.sites), w,
                  DeviationText(p.deviation).c_str(), th.s, static_cast<ul>(p.first_seed),
                  static_cast<ull>(sum.runs), static_cast<ull>(sum.takeovers),
                  static_cast<ull>(sum.dieouts), static_cast<ull>(sum.crashes),
                  static_cast<ull>(sum.in_progress));
    // A point without a proportion fills the same 38 characters: 12 for the value, 2 spaces and 24
    // for the interval.
    out << (sum.proportion ? Printf("%12s  %-24s", Chance(*sum.proportion).c_str(),
                                    Interval95(sum.wilson).c_str())
                           : std::string(11, ' ') + "-  " + std::string(23, ' ') + "-");
    // Each number after a space of its own, so that wide values never run together.
    out << Counted(" %10.2f", sum.mean_time, 11) << Counted(" %7.2f", sum.se_time, 8);
    // A predicted time may exist and still not be comparable with the simulated mean; it is then
    // shown as a dash, lest the two columns be read against each other. The format keeps five
    // significant digits, so 1234.567 appears as 1234.6.
    const TimePrediction& time = th.takeover_time;
    out << Printf(" %10s %10s %10s %11s  %s%s\n", TheoryValue(th.branching_value).c_str(),
                  TheoryValue(th.kimura).c_str(), TheoryValue(th.haldane).c_str(),
                  time.value && time.comparable ? Printf("%.5g", *time.value).c_str() : "-",
                  RegimeName(th.regime), th.few_sites ? "; few sites" : "");
  }
  // The source belongs to the plan and is the same for all points, so it can be asked once here
  // for the summed generations.
  out << "generations: "
      << GenerationsText(FinishesLastRun(plan.random), budget, generations, cut_off) << "\n";
  out << cautions;
  out << "\nproportion: takeovers of the runs that ended in takeover or dieout (crashes and "
         "runs in progress left out), with its 95% Wilson interval; mean time: of the "
         "takeovers, in generations, with its standard error\n";
  // The p in this note is one new gene among all: 100 sites hold 200 organisms with 400 genes, so
  // p = 1/400 = 0.0025 and Ne = 200.
  out << "theory for a single new A1 (- where it does not apply; each point's conditions are "
         "in --json): the branching process of a rare A1 under the nest-site cap, its breeding "
         "chance b for the point's sites; Kimura u from the diffusion with dominance, Ne = 2 x "
         "sites and p = 1/(4 x sites), for |s12|, |s11| <= 0.1; Haldane 2s12 for 0 < s12 <= "
         "0.05; theory time: the diffusion's mean length of a run that takes over (1 + its "
         "mean time), where it compares with the mean time. Under overdominance the branching "
         "value and 2s12 are the chance of escaping early loss, and Kimura u that of a "
         "takeover in a run never cut short, shown as a takeover chance only where the "
         "balance is left well within a run's longest time; under underdominance Kimura u is "
         "the chance of crossing by drift. Measured at 100 to 1000 sites (2,4 and 4,4), the "
         "simulated proportion lies within 3% of the branching value and 0.5% to 1.6% below "
         "Kimura u. \"few sites\": below 100 sites the population's size swings and the "
         "values lie further from the simulation than a series' interval (measured)\n";
  out << SpeedLine(totals, results.timing);
}

}  // namespace kirveth::batch
