#include "batch/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <thread>

#include "engine/parameters.h"

#ifndef KIRVETH_VERSION
#define KIRVETH_VERSION "0"
#endif

namespace kirveth::batch {

std::optional<std::string> ParseWhole(std::string_view option, std::string_view text, u32 low,
                                      u32 high, u32& value) {
  auto fail = [&] {
    return std::string(option) + ": expected a whole number from " + std::to_string(low) +
           " to " + std::to_string(high) + ", got '" + std::string(text) + "'";
  };
  if (text.empty() || text.size() > 12) return fail();
  unsigned long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return fail();
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v < low || v > high) return fail();
  value = static_cast<u32>(v);
  return std::nullopt;
}

namespace {

// One deviation: a finite decimal number, read in full.
bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(v);
}

}  // namespace

std::optional<std::string> ParseDeviations(std::string_view text, std::string& d12,
                                           std::string& d11) {
  const std::string message = "--deviations: expected two decimal numbers D12,D11 (the "
                              "fitnesses of 12 and 11 in percent above 22, each above -100), "
                              "got '" + std::string(text) + "'";
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return message;
  const std::string a(text.substr(0, comma)), b(text.substr(comma + 1));
  if (!IsNumber(a) || !IsNumber(b)) return message;
  d12 = a;
  d11 = b;
  return std::nullopt;
}

std::optional<std::string> MakeParameters(const Options& options, Series& base) {
  const std::string deviations = options.d12 + " " + options.d11;
  GetParameterValues({"", deviations, "0"}, base, base);
  if (!(base.fit[0] > 0) || !(base.fit[1] > 0))
  {
    char message[200];
    std::snprintf(message, sizeof message,
                  "--deviations: each fitness, 100 + the deviation, must be above 0; got %g "
                  "for 12 and %g for 11",
                  base.fit[0], base.fit[1]);
    return std::string(message);
  }
  SetSites(options.sites, base, base);
  base.max = options.generations;
  return std::nullopt;
}

Parsed ParseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Series of the one-locus evolution simulation without a window: ensembles on "
               "every core, theory beside the result, per-run data.",
               "kirveth-batch"};
  app.set_version_flag("--version", std::string("kirveth-batch ") + KIRVETH_VERSION);

  std::string sites = "200", deviations = "2,4", generations = "5000000", seed, series = "1",
              jobs;
  Options o;
  app.add_option("--sites", sites, "Number of nesting sites, 1 to 1073741823 (default 200)")
      ->type_name("N");
  app.add_option("--deviations", deviations,
                 "Fitness deviations of 12 and 11 from 22 in percent, D12,D11 (default 2,4)")
      ->type_name("D12,D11");
  app.add_option("--generations", generations,
                 "Generation budget of each series, 1 to 4294967294 (default 5000000)")
      ->type_name("G");
  app.add_option("--seed", seed,
                 "Seed of the first series, 0 to 4294967295 (default: from the clock)")
      ->type_name("S");
  app.add_option("--series", series,
                 "Number of series, with the seeds S, S+1, ... modulo 2^32 (default 1)")
      ->type_name("K");
  app.add_option("--jobs", jobs, "Series run at once, 1 to 1024 (default: every core)")
      ->type_name("J");
  app.add_option("--report", o.report_dir,
                 "Write each series' analysis file into this existing directory")
      ->type_name("DIR");
  app.add_option("--runs", o.runs_csv, "Write one CSV row per run to this new file")
      ->type_name("FILE.csv");
  app.add_flag("--json", o.json, "Print the results as one JSON document");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      app.exit(e, out, err);
      return {std::nullopt, 0};
    }
    err << "kirveth-batch: " << e.what() << "\nRun 'kirveth-batch --help' for the options.\n";
    return {std::nullopt, 2};
  }

  auto bad = [&](const std::string& message) {
    err << "kirveth-batch: " << message << "\n";
    return Parsed{std::nullopt, 2};
  };
  u32 value = 0;
  if (auto e = ParseWhole("--sites", sites, 1, kMaxSites, value)) return bad(*e);
  o.sites = static_cast<i32>(value);
  if (auto e = ParseDeviations(deviations, o.d12, o.d11)) return bad(*e);
  if (auto e = ParseWhole("--generations", generations, 1, kMaxGenerations, o.generations))
    return bad(*e);
  if (!seed.empty()) {
    if (auto e = ParseWhole("--seed", seed, 0, 4294967295u, value)) return bad(*e);
    o.seed = value;
  }
  if (auto e = ParseWhole("--series", series, 1, kMaxSeries, o.series)) return bad(*e);
  if (!jobs.empty()) {
    if (auto e = ParseWhole("--jobs", jobs, 1, kMaxJobs, value)) return bad(*e);
    o.jobs = value;
  }
  if (app.count("--report") && o.report_dir.empty()) return bad("--report: no directory given");
  if (app.count("--runs") && o.runs_csv.empty()) return bad("--runs: no file given");
  return {o, 0};
}

}  // namespace kirveth::batch
