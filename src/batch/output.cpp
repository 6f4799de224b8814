#include "batch/output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "engine/statistics.h"

#ifndef KIRVETH_VERSION
#define KIRVETH_VERSION "0"
#endif

namespace kirveth::batch {
namespace {

using json = nlohmann::ordered_json;

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

template <class T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

std::string Condition(const Branching& b) {
  char text[256];
  if (!b.cap_binds) {
    std::snprintf(text, sizeof text,
                  "the nest-site cap does not bind (w22^2 = %.4f <= 2), so this branching "
                  "process does not describe the model",
                  b.w22_squared);
    return text;
  }
  if (!b.supercritical) {
    std::snprintf(text, sizeof text,
                  "lambda*b = %.4f <= 1: A1 is lost for certain in a large population",
                  b.lambda * b.b);
    return text;
  }
  std::snprintf(text, sizeof text,
                "nest-site cap binds, w22^2 = %.4f > 2: a newborn copy breeds with b = %.4f "
                "and leaves Poisson(lambda = %.4f) copies; lambda*b = %.4f > 1",
                b.w22_squared, b.b, b.lambda, b.lambda * b.b);
  return text;
}

}  // namespace

Summary Summarize(const EnsembleOutcome& outcome, const Series& base) {
  Summary t;
  u64 time_sum = 0;
  double squares = 0.0;
  for (const SeriesResult& r : outcome.series) {
    t.runs += static_cast<u32>(r.st.runs);
    t.takeovers += static_cast<u32>(r.st.A2Ext);
    t.dieouts += static_cast<u32>(r.st.A1Ext);
    t.slow_dieouts += r.st.slowdie;
    t.crashes += static_cast<u32>(r.st.crashes);
    t.in_progress += r.st.RunInProg;
    time_sum += r.takeover_time_sum;
    squares += r.takeover_time_squares;
    t.organisms += static_cast<double>(r.st.ma - 1u) * 2.0 * base.num;
    t.series_seconds += r.seconds;
  }
  t.ended = t.takeovers + t.dieouts;
  if (t.ended > 0) {
    t.proportion = static_cast<double>(t.takeovers) / static_cast<double>(t.ended);
    t.wilson = Wilson(static_cast<double>(t.takeovers), static_cast<double>(t.ended));
  }
  if (t.takeovers > 0) {
    const double n = static_cast<double>(t.takeovers);
    const double mean = static_cast<double>(time_sum) / n;
    t.mean_time = mean;
    if (t.takeovers > 1) {
      const double variance = std::max(0.0, (squares - time_sum * mean) / (n - 1));
      t.se_time = std::sqrt(variance / n);
    }
  }
  return t;
}

Theory Predict(const Series& base) {
  Theory th;
  const double w12 = base.w[0], w22 = base.w[2];
  th.branching = BranchingTakeover(w12, w22);
  th.s = Advantage(w12, w22);
  th.haldane = Haldane(th.s);
  th.ne = 2.0 * base.num;
  th.p = 1.0 / (4.0 * base.num);
  th.kimura = Kimura(th.s, th.ne, th.p);
  return th;
}

void PrintText(std::ostream& out, const Options& options, const Series& base, u32 first_seed,
               unsigned jobs, const EnsembleOutcome& outcome) {
  const Summary sum = Summarize(outcome, base);
  const Theory th = Predict(base);
  char line[512];

  out << "kirveth-batch " KIRVETH_VERSION "\n";
  std::snprintf(line, sizeof line,
                "%ld nesting sites, fitness deviations of 12 and 11 from 22: %s %s "
                "(fitness 22 12 11 = %.1f %.1f %.1f), %lu generations per series\n",
                static_cast<long>(base.num), options.d12.c_str(), options.d11.c_str(),
                base.fit[2], base.fit[0], base.fit[1], static_cast<unsigned long>(base.max));
  out << line;
  const u32 count = static_cast<u32>(outcome.series.size());
  std::snprintf(line, sizeof line, "seed %lu, %lu series (seeds %lu to %lu)\n\n",
                static_cast<unsigned long>(first_seed), static_cast<unsigned long>(count),
                static_cast<unsigned long>(first_seed),
                static_cast<unsigned long>(static_cast<u32>(first_seed + count - 1)));
  out << line;

  out << "      seed       runs  takeovers    dieouts   slow  crashes  in prog  takeover %"
         "   mean time        sd        se  min pop  max pop";
  if (!options.report_dir.empty()) out << "  report";
  out << "\n";
  for (const SeriesResult& r : outcome.series) {
    const RunStatistics& st = r.st;
    std::snprintf(line, sizeof line, "%10lu %10ld %10ld %10ld %6lu %8ld %8lu",
                  static_cast<unsigned long>(r.seed), static_cast<long>(st.runs),
                  static_cast<long>(st.A2Ext), static_cast<long>(st.A1Ext),
                  static_cast<unsigned long>(st.slowdie), static_cast<long>(st.crashes),
                  static_cast<unsigned long>(st.RunInProg));
    out << line;
    out << (ProportionsDefined(st) ? Format("%12.2f", 100 * st.prop) : std::string(11, ' ') + "-");
    out << (MeanDefined(st) ? Format("%12.2f", st.mean_m) : std::string(11, ' ') + "-");
    out << (SpreadDefined(st) ? Format("%10.2f", st.sd_m) + Format("%10.3f", st.se_m)
                         : std::string(9, ' ') + "-" + std::string(9, ' ') + "-");
    std::snprintf(line, sizeof line, " %8lu %8lu", static_cast<unsigned long>(st.min_genes / 2),
                  static_cast<unsigned long>(static_cast<u32>(st.nmax * 2u)));
    out << line;
    if (!options.report_dir.empty()) out << "  " << r.report;
    out << "\n";
  }

  std::snprintf(line, sizeof line,
                "\nensemble of %lu series: %llu runs, %llu takeovers, %llu dieouts, %llu slow "
                "dieouts (> %u generations), %llu crashes, %llu runs in progress\n",
                static_cast<unsigned long>(count), static_cast<unsigned long long>(sum.runs),
                static_cast<unsigned long long>(sum.takeovers),
                static_cast<unsigned long long>(sum.dieouts),
                static_cast<unsigned long long>(sum.slow_dieouts), unsigned{kSlowDieout},
                static_cast<unsigned long long>(sum.crashes),
                static_cast<unsigned long long>(sum.in_progress));
  out << line;
  if (sum.proportion) {
    std::snprintf(line, sizeof line,
                  "takeover proportion  %.5f (%llu of %llu ended runs), 95%% Wilson interval "
                  "%.5f to %.5f\n",
                  *sum.proportion, static_cast<unsigned long long>(sum.takeovers),
                  static_cast<unsigned long long>(sum.ended), sum.wilson.low, sum.wilson.high);
    out << line;
  } else {
    out << "takeover proportion  undefined: no run ended in takeover or dieout\n";
  }
  if (sum.mean_time) {
    out << "mean takeover time   " << Format("%.2f", *sum.mean_time) << " generations";
    if (sum.se_time) out << ", standard error " << Format("%.2f", *sum.se_time);
    out << "\n";
  } else {
    out << "mean takeover time   undefined: no takeover\n";
  }

  out << "\ntheory for a single new A1\n";
  if (th.branching.takeover)
    out << "  branching process    " << Format("%.5f", *th.branching.takeover) << "  ("
        << Condition(th.branching) << ")\n";
  else
    out << "  branching process    no prediction: " << Condition(th.branching) << "\n";
  out << "  textbook values for comparison, with s = w12/w22 - 1 = " << Format("%.4f", th.s)
      << ":\n";
  out << "    Haldane 2s         "
      << (th.haldane ? Format("%.5f", *th.haldane) : std::string("not defined for s <= 0"))
      << "\n";
  std::snprintf(line, sizeof line,
                "    Kimura u           %.5f  (Ne = 2 x sites = %.0f, p = 1/(4 x sites))\n",
                th.kimura, th.ne);
  out << line;

  std::snprintf(line, sizeof line,
                "\nspeed: %lu series in %.2f s on %u job%s: %.1f million organisms per second in "
                "all, %.1f million per job (2 x sites organisms per generation)\n",
                static_cast<unsigned long>(count), outcome.wall_seconds, jobs, jobs == 1 ? "" : "s",
                outcome.wall_seconds > 0 ? sum.organisms / outcome.wall_seconds / 1e6 : 0.0,
                sum.series_seconds > 0 ? sum.organisms / sum.series_seconds / 1e6 : 0.0);
  out << line;
}

json ToJson(const Options& options, const Series& base, u32 first_seed, unsigned jobs,
            const EnsembleOutcome& outcome) {
  const Summary sum = Summarize(outcome, base);
  const Theory th = Predict(base);
  json doc;
  doc["program"] = "kirveth-batch";
  doc["version"] = KIRVETH_VERSION;
  doc["parameters"] = {
      {"sites", base.num},
      {"deviations", {std::strtod(options.d12.c_str(), nullptr),
                      std::strtod(options.d11.c_str(), nullptr)}},
      {"generations", base.max},
      {"first_seed", first_seed},
      {"series", outcome.series.size()},
      {"fitness", {{"22", base.fit[2]}, {"12", base.fit[0]}, {"11", base.fit[1]}}},
      {"fertility", {{"22", base.w[2]}, {"12", base.w[0]}, {"11", base.w[1]}}}};

  json series = json::array();
  json seconds = json::array();
  for (const SeriesResult& r : outcome.series) {
    const RunStatistics& st = r.st;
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
    if (!options.report_dir.empty()) one["report"] = r.report;
    series.push_back(std::move(one));
    seconds.push_back(r.seconds);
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
                     {"se_takeover_time", OrNull(sum.se_time)}};
  doc["ensemble"]["wilson95"] =
      sum.proportion ? json{sum.wilson.low, sum.wilson.high} : json(nullptr);

  const Branching& b = th.branching;
  doc["theory"] = {{"branching",
                    {{"cap_binds", b.cap_binds},
                     {"b", b.b},
                     {"lambda", b.lambda},
                     {"supercritical", b.supercritical},
                     {"extinction", b.takeover ? json(b.extinction) : json(nullptr)},
                     {"takeover", OrNull(b.takeover)},
                     {"condition", Condition(b)}}},
                   {"s", th.s},
                   {"haldane_2s", OrNull(th.haldane)},
                   {"kimura_u", th.kimura},
                   {"Ne", th.ne},
                   {"p", th.p}};

  doc["timing"] = {
      {"jobs", jobs},
      {"wall_seconds", outcome.wall_seconds},
      {"organisms", sum.organisms},
      {"organisms_per_second", outcome.wall_seconds > 0 ? sum.organisms / outcome.wall_seconds
                                                        : 0.0},
      {"organisms_per_second_per_job",
       sum.series_seconds > 0 ? sum.organisms / sum.series_seconds : 0.0},
      {"series_seconds", std::move(seconds)}};
  return doc;
}

}  // namespace kirveth::batch
