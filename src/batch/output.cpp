/*
 * Turns the results of a run into what the user reads: a text report, one JSON document, or a CSV
 * table with a row per parameter point. All three take a point's series through Summarize for the
 * pooled counts, proportion and times, and through Predict for the theory set beside them, so
 * their figures agree. Points and results are matched by index, so results.points must hold an
 * entry for each point, in the same order. A run of one point gets a detailed report with a line
 * per series, a sweep a table. A quantity that is not defined shows as a dash or words in the
 * text, null in the JSON and an empty field in the CSV.
 */
#include "batch/output.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "engine/statistics.h"
#include "theory/theory_json.h"

#ifndef KIRVETH_VERSION
// This must be a string literal, not a variable: the headings below join it to the literal beside
// it when they are compiled.
#define KIRVETH_VERSION "0"
#endif

namespace kirveth::batch {

// Formats twice, first to learn the length and then into a string of just that size, so no text is
// cut. The first pass uses up `args`, hence the copy for the second. A formatting error gives an
// empty string. The arguments are not checked as iostreams would check them, which is why callers
// cast to the exact type the format names.
std::string Printf(const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size passed includes the terminating zero, which lands on the string's own terminator just
  // past its last character.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Chooses the decimals so that the standard error shows about two significant digits, and gives
// the mean the same number. For an error of 0.0123 the floor of the logarithm is -2, so 1 + 2 = 3
// decimals give 0.012; for 12.3 the formula gives 0 and the clamp raises it to 2.
std::string MeanText(double mean, const std::optional<double>& se) {
  int decimals = 2;
  // An error of zero has no finite logarithm, and casting that to int would be undefined, so zero
  // and non-finite errors keep the two decimals.
  if (se && *se > 0 && std::isfinite(*se))
    decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(*se))), 2, 9);
  std::string text = Printf("%.*f generations", decimals, mean);
  if (se) text += Printf(", standard error %.*f", decimals, *se);
  return text;
}

namespace {

using json = nlohmann::ordered_json;
using ull = unsigned long long;
using ul = unsigned long;

// Both arms are made json so that the conditional has one type; an absent value becomes null and
// cannot be mistaken for a measured 0.
template <class T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Mean and standard error from exact sums over every series, added in 128 bits, so that
// the result does not depend on how the series were grouped.
TimeSummary Moments(const std::vector<SeriesResult>& series, TimeSums SeriesResult::*which) {
  // The 128-bit integer is an extension of GCC and Clang, and `__extension__` keeps their pedantic
  // warnings quiet about it.
  __extension__ using u128 = unsigned __int128;
  u64 count = 0;
  u128 sum = 0, squares = 0;
  // `which` selects the takeover or the dieout sums, so both kinds of time go through the same
  // arithmetic. Integer addition gives the same total in any order; rounding enters only at the
  // conversion to double after the loop.
  for (const SeriesResult& r : series) {
    count += (r.*which).count;
    sum += (r.*which).sum;
    squares += (r.*which).squares;
  }
  TimeSummary t;
  t.count = count;
  const MeanError m =
      MeanAndError(count, static_cast<double>(sum), static_cast<double>(squares));
  t.mean = m.mean;
  t.se = m.se;
  return t;
}

// `format` carries its own width and `width` only places the dash, so the two must name the same
// number, as in "%11.2f" with 11; otherwise the columns after a missing value shift.
std::string Counted(const char* format, const std::optional<double>& v, int width) {
  return v ? Printf(format, *v) : std::string(static_cast<std::size_t>(width - 1), ' ') + "-";
}

// Gives no padding of its own; the sweep table sets the result in an eleven-wide string column.
std::string TheoryValue(const std::optional<double>& v) {
  return v ? Printf("%.5f", *v) : std::string("-");
}

// ---- one point --------------------------------------------------------------------------

void PrintPoint(std::ostream& out, const RunPlan& plan, const Point& point,
                const PointResult& result) {
  const Series& base = *point.base;
  const Summary sum = Summarize(result.series, base);
  const Theory th = Predict(base);

  out << "kirveth-batch " KIRVETH_VERSION "\n";
  out << Printf("%ld nesting sites, fitness deviations of 12 and 11 from 22: %s %s "
                "(fitness 22 12 11 = %.1f %.1f %.1f), %lu generations per series\n",
                static_cast<long>(base.num), point.deviation.d12.c_str(),
                point.deviation.d11.c_str(), base.fit[2], base.fit[0], base.fit[1],
                static_cast<ul>(base.max));
  // Counted from the results themselves, so the heading and the ensemble line agree with the rows
  // printed between them.
  const u32 count = static_cast<u32>(result.series.size());
  // Seeds run modulo 2^32, and the cast to u32 makes the last one wrap as they do: a first seed of
  // 4294967295 with two series ends at seed 0.
  out << Printf("seed %lu, %lu series (seeds %lu to %lu)\n\n", static_cast<ul>(plan.first_seed),
                static_cast<ul>(count), static_cast<ul>(plan.first_seed),
                static_cast<ul>(static_cast<u32>(plan.first_seed + count - 1)));

  out << "      seed       runs  takeovers    dieouts   slow  crashes  in prog  takeover %"
         "   mean time        sd        se  min pop  max pop";
  // Tested again in the loop for the value, so that the heading and the rows gain the last column
  // together.
  if (plan.reports) out << "  report";
  out << "\n";
  for (const SeriesResult& r : result.series) {
    const RunStatistics& st = r.st;
    out << Printf("%10lu %10ld %10ld %10ld %6lu %8ld %8lu", static_cast<ul>(r.seed),
                  static_cast<long>(st.runs), static_cast<long>(st.A2Ext),
                  static_cast<long>(st.A1Ext), static_cast<ul>(st.slowdie),
                  static_cast<long>(st.crashes), static_cast<ul>(st.RunInProg));
    // The proportion is read only when ProportionsDefined says that it exists. Otherwise eleven
    // blanks and a dash fill the same twelve places, and the columns to the right stay in line.
    out << (ProportionsDefined(st) ? Printf("%12.2f", 100 * st.prop) : std::string(11, ' ') + "-");
    out << (MeanDefined(st) ? Printf("%12.2f", st.mean_m) : std::string(11, ' ') + "-");
    // The deviation and its error share one condition, which is separate from the mean's: a series
    // can show a mean with dashes for its spread.
    out << (SpreadDefined(st) ? Printf("%10.2f%10.3f", st.sd_m, st.se_m)
                         : std::string(9, ' ') + "-" + std::string(9, ' ') + "-");
    // min_genes is halved and nmax doubled to bring both to a population size, the unit of the two
    // headings; PointJson does the same for its minimum and maximum.
    out << Printf(" %8lu %8lu", static_cast<ul>(st.min_genes / 2),
                  static_cast<ul>(static_cast<u32>(st.nmax * 2u)));
    if (plan.reports) out << "  " << r.report;
    out << "\n";
  }

  out << Printf("\nensemble of %lu series: %llu runs, %llu takeovers, %llu dieouts, %llu slow "
                "dieouts (> %u generations), %llu crashes, %llu runs in progress\n",
                static_cast<ul>(count), static_cast<ull>(sum.runs),
                static_cast<ull>(sum.takeovers), static_cast<ull>(sum.dieouts),
                static_cast<ull>(sum.slow_dieouts), unsigned{kSlowDieout},
                static_cast<ull>(sum.crashes), static_cast<ull>(sum.in_progress));
  // The table belongs to one point, so no "point k" is put in front. When there is nothing to warn
  // of, the text is empty and no blank line appears.
  out << Cautions(sum, "");
  if (sum.proportion)
    out << Printf("takeover proportion  %.5f (%llu of %llu ended runs), 95%% Wilson interval "
                  "%.5f to %.5f\n",
                  *sum.proportion, static_cast<ull>(sum.takeovers), static_cast<ull>(sum.ended),
                  sum.wilson.low, sum.wilson.high);
  else
    out << "takeover proportion  undefined: no run ended in takeover or dieout\n";
  if (sum.mean_time) {
    out << "mean takeover time   " << MeanText(*sum.mean_time, sum.se_time) << "\n";
  } else {
    out << "mean takeover time   undefined: no takeover\n";
  }
  if (sum.dieout_time.mean) {
    out << "mean dieout time     " << MeanText(*sum.dieout_time.mean, sum.dieout_time.se)
        << "\n";
  } else {
    out << "mean dieout time     undefined: no dieout\n";
  }

  out << "\ntheory for a single new A1\n";
  // The condition is printed either way: after a prediction it tells what the prediction rests on,
  // and without one it stands as the reason.
  if (th.branching.takeover)
    out << "  branching process    " << Printf("%.5f", *th.branching.takeover) << "  ("
        << BranchingCondition(th.branching) << ")\n";
  else
    out << "  branching process    no prediction: " << BranchingCondition(th.branching) << "\n";
  out << "  textbook values for comparison, with s = w12/w22 - 1 = " << Printf("%.4f", th.s)
      << ":\n";
  out << "    Haldane 2s         "
      << (th.haldane ? Printf("%.5f", *th.haldane) : std::string("not defined for s <= 0"))
      << "\n";
  out << Printf("    Kimura u           %.5f  (Ne = 2 x sites = %.0f, p = 1/(4 x sites))\n",
                th.kimura, th.ne);
}

// Builds the object for one point, which ToJson either spreads over the top level of the document
// or puts into the array of a sweep. The numbers are those of the text report, unrounded.
json PointJson(const RunPlan& plan, const Point& point, const PointResult& result) {
  const Series& base = *point.base;
  const Summary sum = Summarize(result.series, base);
  const Theory th = Predict(base);
  json doc;
  // The deviations are kept as typed text, so they are converted here to become JSON numbers:
  // "2.50" is written as 2.5.
  doc["parameters"] = {
      {"sites", base.num},
      {"deviations", {std::strtod(point.deviation.d12.c_str(), nullptr),
                      std::strtod(point.deviation.d11.c_str(), nullptr)}},
      {"generations", base.max},
      {"first_seed", point.first_seed},
      {"series", result.series.size()},
      {"fitness", {{"22", base.fit[2]}, {"12", base.fit[0]}, {"11", base.fit[1]}}},
      {"fertility", {{"22", base.w[2]}, {"12", base.w[0]}, {"11", base.w[1]}}}};

  json series = json::array();
  for (const SeriesResult& r : result.series) {
    const RunStatistics& st = r.st;
    // The counter `ma` stands one past the generations done, so 1 is taken off; Total and
    // Summarize do the same when they count organisms.
    json one = {{"seed", r.seed},
                {"runs", st.runs},
                {"takeovers", st.A2Ext},
                {"dieouts", st.A1Ext},
                {"slow_dieouts", st.slowdie},
                {"crashes", st.crashes},
                {"runs_in_progress", st.RunInProg},
                {"generations", static_cast<u32>(st.ma - 1u)},
                {"min_population", st.min_genes / 2},
                {"max_population", static_cast<u32>(st.nmax * 2u)},
                {"final_randint", r.randint}};
    // The same conditions as in the text table decide between a value and null, so a reader of the
    // JSON finds null wherever the table has a dash.
    const bool ended = ProportionsDefined(st);
    one["takeover_proportion"] = ended ? json(st.prop) : json(nullptr);
    one["slow_dieout_proportion"] = ended ? json(st.prop2) : json(nullptr);
    one["mean_takeover_time"] = MeanDefined(st) ? json(st.mean_m) : json(nullptr);
    one["sd_takeover_time"] = SpreadDefined(st) ? json(st.sd_m) : json(nullptr);
    one["se_takeover_time"] = SpreadDefined(st) ? json(st.se_m) : json(nullptr);
    one["slow_dieout_means"] =
        SlowDieoutMeansDefined(st)
            ? json{{"A11", st.mean_sumA11}, {"A12", st.mean_sumA12}, {"A1", st.mean_sumA1}}
            : json(nullptr);
    // The key is left out altogether, not set to null, when the run writes no reports.
    if (plan.reports) one["report"] = r.report;
    series.push_back(std::move(one));
  }
  doc["series"] = std::move(series);

  doc["ensemble"] = {{"runs", sum.runs},
                     {"takeovers", sum.takeovers},
                     {"dieouts", sum.dieouts},
                     {"slow_dieouts", sum.slow_dieouts},
                     {"crashes", sum.crashes},
                     {"runs_in_progress", sum.in_progress},
                     {"ended_runs", sum.ended},
                     {"takeover_proportion", OrNull(sum.proportion)},
                     {"mean_takeover_time", OrNull(sum.mean_time)},
                     {"se_takeover_time", OrNull(sum.se_time)},
                     {"mean_dieout_time", OrNull(sum.dieout_time.mean)},
                     {"se_dieout_time", OrNull(sum.dieout_time.se)},
                     {"max_population", sum.max_population},
                     {"valid", sum.Valid()},
                     {"draws", sum.draws},
                     {"runs_repeat", sum.RepeatsRuns()}};
  // Two numbers in braces become a JSON array; nlohmann makes an object only when every element is
  // a pair that starts with a string. Without a proportion there is no interval, hence null.
  doc["ensemble"]["wilson95"] =
      sum.proportion ? json{sum.wilson.low, sum.wilson.high} : json(nullptr);
  json starts = json::array();
  // Runs one step past the last bin on purpose, so that this bin has an end as well: three bins
  // need the four starts 0 to 3. The number of bins is taken from the takeovers, and the dieouts
  // are listed against the same starts.
  for (u32 b = 0; b <= result.lengths.takeovers.counts.size(); ++b)
    starts.push_back(TimeBinStart(b));
  doc["ensemble"]["run_lengths"] = {
      {"bins", "bin k holds the runs of bin_starts[k] to bin_starts[k+1] - 1 generations"},
      {"bin_starts", std::move(starts)},
      {"takeovers", result.lengths.takeovers.counts},
      {"dieouts", result.lengths.dieouts.counts}};

  doc["theory"] = ToJson(th);
  return doc;
}

// ---- the whole run ----------------------------------------------------------------------

struct Totals {
  u64 series = 0;
  double organisms = 0.0, series_seconds = 0.0;
};

Totals Total(const std::vector<Point>& points, const Results& results) {
  Totals t;
  for (std::size_t k = 0; k < points.size(); ++k)
    for (const SeriesResult& r : results.points[k].series) {
      ++t.series;
      // Each generation counts 2 x sites organisms: 200 sites over 5,000,000 generations make
      // 2,000,000,000. The first factor is a double, so the whole product is worked out in doubles
      // and cannot overflow an integer.
      t.organisms += static_cast<double>(r.st.ma - 1u) * 2.0 * points[k].base->num;
      t.series_seconds += r.seconds;
    }
  return t;
}

// Two rates from one total. The rate per job divides by the seconds of all series added up, the
// rate in all by the time on the clock. Four series of 2,000,000,000 organisms, 10 s each and run
// side by side, give 200 million per job and 800 million in all. A time of zero gives a rate of 0
// instead of a division by zero.
std::string SpeedLine(const Totals& t, const Timing& timing) {
  const double per_job = t.series_seconds > 0 ? t.organisms / t.series_seconds / 1e6 : 0.0;
  const double all = timing.wall_seconds > 0 ? t.organisms / timing.wall_seconds / 1e6 : 0.0;
  // For merged shards the time is that of the longest shard, not of one run on one machine, so the
  // line leaves out the rate in all and gives just the rate per job.
  if (timing.shards > 0)
    return Printf("\nspeed: %llu series in %lu shards on %u jobs in all, the longest shard "
                  "%.2f s: %.1f million organisms per second per job (2 x sites organisms per "
                  "generation)\n",
                  static_cast<ull>(t.series), static_cast<ul>(timing.shards), timing.jobs,
                  timing.wall_seconds, per_job);
  return Printf("\nspeed: %llu series in %.2f s on %u job%s: %.1f million organisms per second "
                "in all, %.1f million per job (2 x sites organisms per generation)\n",
                static_cast<ull>(t.series), timing.wall_seconds, timing.jobs,
                timing.jobs == 1 ? "" : "s", all, per_job);
}

// The rates are in organisms per second, not in millions as in SpeedLine. The seconds of the
// series form one flat list, point after point, so in a sweep the entry for series j of point k,
// both from 0, comes after the series of the k earlier points.
json TimingJson(const Totals& t, const Results& results) {
  json seconds = json::array();
  for (const PointResult& p : results.points)
    for (const SeriesResult& r : p.series) seconds.push_back(r.seconds);
  json doc;
  if (results.timing.shards > 0) doc["shards"] = results.timing.shards;
  doc["jobs"] = results.timing.jobs;
  doc["wall_seconds"] = results.timing.wall_seconds;
  doc["organisms"] = t.organisms;
  doc["organisms_per_second"] =
      results.timing.wall_seconds > 0 ? t.organisms / results.timing.wall_seconds : 0.0;
  doc["organisms_per_second_per_job"] =
      t.series_seconds > 0 ? t.organisms / t.series_seconds : 0.0;
  doc["series_seconds"] = std::move(seconds);
  return doc;
}

std::string DeviationText(const Deviation& d) { return d.d12 + "," + d.d11; }

}  // namespace

// Pools the series of one point: counts are added, the proportion and the times are worked out
// from the totals. `base` supplies only the site count, for the organisms. With no series the
// totals stay at their starting values.
Summary Summarize(const std::vector<SeriesResult>& series, const Series& base) {
  Summary t;
  for (const SeriesResult& r : series) {
    t.runs += static_cast<u32>(r.st.runs);
    // Takeovers come from A2Ext and dieouts from A1Ext, the same pairing as in PrintPoint and
    // PointJson. Crossing them here would turn the proportion into that of the dieouts.
    t.takeovers += static_cast<u32>(r.st.A2Ext);
    t.dieouts += static_cast<u32>(r.st.A1Ext);
    t.slow_dieouts += r.st.slowdie;
    t.crashes += static_cast<u32>(r.st.crashes);
    t.in_progress += r.st.RunInProg;
    t.organisms += static_cast<double>(r.st.ma - 1u) * 2.0 * base.num;
    t.series_seconds += r.seconds;
    // The largest over the series is kept, not a sum, because one series that grows too large is
    // enough for the warning in Cautions. The value is widened before it is doubled so that the
    // doubling cannot wrap.
    t.max_population = std::max<u64>(t.max_population, u64{r.st.nmax} * 2);
    t.draws += r.draws;
  }
  // Taken from the pooled counts, not as the mean of the series' own proportions: 1 takeover in 2
  // ended runs and 0 in 8 give 1/10, where averaging 0.5 and 0 would give 0.25.
  const Proportion proportion = TakeoverProportion(t.takeovers, t.dieouts);
  t.ended = proportion.ended;
  t.proportion = proportion.value;
  t.wilson = proportion.wilson;
  const TimeSummary takeovers = Moments(series, &SeriesResult::takeover_times);
  t.mean_time = takeovers.mean;
  t.se_time = takeovers.se;
  t.dieout_time = Moments(series, &SeriesResult::dieout_times);
  return t;
}

namespace {

std::string RepeatsRuns(u64 draws) {
  return Printf("the series drew %llu numbers in all, more than the random source's cycle of "
                "%llu states, so runs that start where an earlier run started repeat it: the "
                "runs are not all independent, and the interval and the standard errors are "
                "narrower than they would be for independent runs",
                static_cast<ull>(draws), static_cast<ull>(kGeneratorCycle));
}

std::string NotValid(u64 max_population) {
  return Printf("the largest population was %llu, and the simulation is valid only while it "
                "stays below %llu (each sex at most 1024, where the picks of individuals are "
                "exact)",
                static_cast<ull>(max_population), static_cast<ull>(kPopulationBound));
}

}  // namespace

// The two warnings are independent and both can appear. Each ends in its own newline, so the
// callers can print or append the result as it is; `where` is a prefix such as "point 3: ", or
// empty for a run of one point.
std::string Cautions(const Summary& sum, const std::string& where) {
  std::string lines;
  if (!sum.Valid()) lines += "not valid: " + where + NotValid(sum.max_population) + "\n";
  if (sum.RepeatsRuns()) lines += "runs repeat: " + where + RepeatsRuns(sum.draws) + "\n";
  return lines;
}

// Turns a prediction into a value for a curve. A prediction comes first; without one, a binding
// cap counts as a chance of 0, and anything else gives no value, so that a gap stays distinct from
// a true zero.
std::optional<double> BranchingCurve(const Branching& b) {
  if (b.takeover) return b.takeover;
  if (b.cap_binds) return 0.0;
  return std::nullopt;
}

// The single point is handled first and returns early; the rest of the function is the sweep's
// table. The totals are taken before the branch because both forms end with the speed line.
void PrintText(std::ostream& out, const RunPlan& plan, const std::vector<Point>& points,
               const Results& results) {
  const Totals totals = Total(points, results);
  if (!plan.IsSweep()) {
    PrintPoint(out, plan, points[0], results.points[0]);
    out << SpeedLine(totals, results.timing);
    return;
  }

  out << "kirveth-batch " KIRVETH_VERSION "\n";
  std::string sites, deviations;
  for (const i32 s : plan.sites) sites += (sites.empty() ? "" : " ") + std::to_string(s);
  for (const Deviation& d : plan.deviations)
    deviations += (deviations.empty() ? "" : " ") + DeviationText(d);
  out << Printf("sweep of %lu points: nesting sites %s; fitness deviations of 12 and 11 from "
                "22: %s; %lu generations per series\n",
                static_cast<ul>(plan.PointCount()), sites.c_str(), deviations.c_str(),
                static_cast<ul>(plan.generations));
  // Wraps modulo 2^32 like the seeds themselves, here over the series of all points together.
  const u32 last = static_cast<u32>(plan.first_seed + plan.SeriesCount() - 1);
  // With first seed 10 and 4 series per point, point 2 starts at 10 + 4 x (2 - 1) = 14, and three
  // points use the seeds 10 to 21.
  out << Printf("%lu series per point, seeds %lu to %lu: point k has the %lu seeds from "
                "%lu + %lu (k - 1)\n\n",
                static_cast<ul>(plan.series), static_cast<ul>(plan.first_seed),
                static_cast<ul>(last), static_cast<ul>(plan.series),
                static_cast<ul>(plan.first_seed), static_cast<ul>(plan.series));

  // Seven is the length of the heading "D12,D11". The column grows to the longest pair, so
  // "12.5,-0.25" makes it ten wide, and the same width then serves the heading and every row.
  std::size_t width = 7;
  for (const Point& p : points) width = std::max(width, DeviationText(p.deviation).size());
  // A width given by `*` is read as an int, so passing the size_t itself would not match the
  // format.
  const int w = static_cast<int>(width);
  out << Printf("%5s %10s  %-*s %9s %11s %10s %10s %10s %8s %8s%12s  %-20s%11s%8s%11s%11s%11s\n",
                "point", "sites", w, "D12,D11", "s", "first seed", "runs", "takeovers",
                "dieouts", "crashes", "in prog", "proportion", "95% interval", "mean time",
                "se", "branching", "Kimura", "Haldane");
  // Warnings are gathered while the rows are printed and come out after the last one, so they do
  // not break up the table; the prefix ties each to its row.
  std::string cautions;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    const Summary sum = Summarize(results.points[k].series, *p.base);
    cautions += Cautions(sum, Printf("point %lu: ", static_cast<ul>(k + 1)));
    const Theory th = Predict(*p.base);
    out << Printf("%5lu %10ld  %-*s %9.4f %11lu %10llu %10llu %10llu %8llu %8llu",
                  static_cast<ul>(k + 1), static_cast<long>(p.sites), w,
                  DeviationText(p.deviation).c_str(), th.s, static_cast<ul>(p.first_seed),
                  static_cast<ull>(sum.runs), static_cast<ull>(sum.takeovers),
                  static_cast<ull>(sum.dieouts), static_cast<ull>(sum.crashes),
                  static_cast<ull>(sum.in_progress));
    out << (sum.proportion ? Printf("%12.5f  %.5f to %.5f", *sum.proportion, sum.wilson.low,
                                    sum.wilson.high)
                           : std::string(11, ' ') + "-  " + std::string(19, ' ') + "-");
    out << Counted("%11.2f", sum.mean_time, 11) << Counted("%8.2f", sum.se_time, 8);
    // Kimura's value is a plain number, not an optional, so it has no dash form; it is turned into
    // text to share the string format of its two neighbours.
    out << Printf("%11s%11s%11s\n", TheoryValue(th.branching.takeover).c_str(),
                  Printf("%.5f", th.kimura).c_str(), TheoryValue(th.haldane).c_str());
  }
  out << cautions;
  out << "\nproportion: takeovers of all runs that ended in takeover or dieout, with its 95% "
         "Wilson interval; mean time: of the takeovers, in generations, with its standard "
         "error\n";
  out << "theory for a single new A1: the branching process of a rare A1 under the nest-site "
         "cap (- where it makes no prediction); textbook values with s = w12/w22 - 1: Kimura "
         "u with Ne = 2 x sites and p = 1/(4 x sites), Haldane 2s (- for s <= 0)\n";
  out << SpeedLine(totals, results.timing);
}

// The ordered kind of JSON object keeps the order of insertion, so the order of the assignments
// here and in PointJson is the order in the printed document.
nlohmann::ordered_json ToJson(const RunPlan& plan, const std::vector<Point>& points,
                              const Results& results) {
  json doc;
  doc["program"] = "kirveth-batch";
  doc["version"] = KIRVETH_VERSION;
  if (!plan.IsSweep()) {
    json point = PointJson(plan, points[0], results.points[0]);
    // A single point's parameters, series, ensemble and theory move up to the top level, beside
    // the program and its version. None of those keys is used elsewhere at that level; a key added
    // to PointJson must keep clear of "program", "version" and "timing", or one value would
    // replace the other.
    for (auto& [key, value] : point.items()) doc[key] = std::move(value);
  } else {
    json deviations = json::array();
    for (const Deviation& d : plan.deviations)
      deviations.push_back(
          {std::strtod(d.d12.c_str(), nullptr), std::strtod(d.d11.c_str(), nullptr)});
    // The sweep is described once here, as asked for; the entries of "points" repeat their own
    // site count, deviations and first seed, so each can be read alone.
    doc["sweep"] = {{"sites", plan.sites},
                    {"deviations", std::move(deviations)},
                    {"generations", plan.generations},
                    {"first_seed", plan.first_seed},
                    {"series_per_point", plan.series},
                    {"points", plan.PointCount()}};
    json all = json::array();
    for (std::size_t k = 0; k < points.size(); ++k)
      all.push_back(PointJson(plan, points[k], results.points[k]));
    doc["points"] = std::move(all);
  }
  doc["timing"] = TimingJson(Total(points, results), results);
  return doc;
}

// Writes to a file that the caller has opened and still has to close. The summaries and theory are
// computed anew for each row, so the table depends on nothing that was printed before.
void WritePointsCsv(std::FILE* out, const RunPlan& plan, const std::vector<Point>& points,
                    const Results& results) {
  // These 26 names must keep the order in which the row is put together below, since nothing ties
  // a value to its column but its position.
  std::fputs("point,sites,d12,d11,s,first_seed,series,runs,takeovers,dieouts,slow_dieouts,"
             "crashes,runs_in_progress,ended_runs,takeover_proportion,wilson_low,wilson_high,"
             "mean_takeover_time,se_takeover_time,mean_dieout_time,se_dieout_time,branching,"
             "kimura,haldane,max_population,draws\n",
             out);
  // The comma comes with the field, so a missing value still adds a separator and the columns
  // after it keep their places.
  auto field = [](const std::optional<double>& v) {
    return v ? Printf(",%.10g", *v) : std::string(",");
  };
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    const Summary sum = Summarize(results.points[k].series, *p.base);
    const Theory th = Predict(*p.base);
    // The deviations are copied as typed, so 2.50 stays 2.50. A text that passed ParseDeviations
    // has digits, signs, points and exponents at most, so it needs no quoting in a CSV field.
    std::string row = Printf("%lu,%ld,%s,%s,%.10g,%lu,%lu,%llu,%llu,%llu,%llu,%llu,%llu,%llu",
                             static_cast<ul>(k + 1), static_cast<long>(p.sites),
                             p.deviation.d12.c_str(), p.deviation.d11.c_str(), th.s,
                             static_cast<ul>(p.first_seed), static_cast<ul>(plan.series),
                             static_cast<ull>(sum.runs), static_cast<ull>(sum.takeovers),
                             static_cast<ull>(sum.dieouts), static_cast<ull>(sum.slow_dieouts),
                             static_cast<ull>(sum.crashes), static_cast<ull>(sum.in_progress),
                             static_cast<ull>(sum.ended));
    row += field(sum.proportion);
    // The interval exists only together with the proportion; without it two commas stand for its
    // two empty columns.
    row += sum.proportion ? Printf(",%.10g,%.10g", sum.wilson.low, sum.wilson.high)
                          : std::string(",,");
    row += field(sum.mean_time) + field(sum.se_time) + field(sum.dieout_time.mean) +
           field(sum.dieout_time.se) + field(th.branching.takeover) +
           field(std::optional<double>(th.kimura)) + field(th.haldane) +
           Printf(",%llu,%llu\n", static_cast<ull>(sum.max_population),
                  static_cast<ull>(sum.draws));
    std::fputs(row.c_str(), out);
  }
}

}  // namespace kirveth::batch
