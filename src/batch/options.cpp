// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "batch/figures.h"
#include "batch/format.h"
#include "cli/option_rules.h"
#include "engine/parameters.h"
#include "files/new_file.h"

namespace kirveth::batch {

// Turns the command line of kirveth-batch into checked options, or into one message and exit code
// 2. ParseOptions hands a command line that starts with "merge" to ParseMerge; both declare their
// options to CLI11, parse, and then test the values in order, so that the first failed test ends
// the reading. The parsing and checking helpers return nullopt for success and otherwise the
// message for the user; ParseWhole, ParseDeviations and ParseShard write their output argument
// only on success. The Parsed that comes back holds run options, merge options or, after a request
// such as --help, neither.
std::optional<std::string> ParseWhole(std::string_view option, std::string_view text, u32 low,
                                      u32 high, u32& value) {
  auto fail = [&] {
    return std::string(option) + ": expected a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", got '" + std::string(text) + "'";
  };
  // The length limit comes before the arithmetic: twelve digits give at most 999,999,999,999, so v
  // cannot overflow its 64 bits below. Leading zeros pass within that length ("0050" is 50), while
  // thirteen zeros are refused.
  if (text.empty() || text.size() > 12) return fail();
  unsigned long long v = 0;
  // Only the digits 0 to 9 pass, so a sign, a blank, a decimal point or an exponent is refused.
  // For "42", v goes 0, 4, 42.
  for (const char c : text) {
    if (c < '0' || c > '9') return fail();
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // The range is tested on the wide value, before the cast: high is a u32, so whatever passes fits
  // in value unchanged.
  if (v < low || v > high) return fail();
  value = static_cast<u32>(v);
  return std::nullopt;
}

// Compares the output files with each other and with the names that --report will use, before any
// is opened. An empty path means that the output was not asked for and takes no part.
std::optional<std::string> CheckOutputs(
    const std::vector<std::pair<const char*, std::string>>& outputs,
    const std::string& report_dir) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [option, path] = outputs[i];
    if (path.empty()) continue;
    // Each path is compared with the earlier ones only, so every pair is met once and the message
    // is headed by the later option: if --runs and --plot share a file, --plot is refused and
    // --runs is named as its owner.
    for (std::size_t j = 0; j < i; ++j)
      if (!outputs[j].second.empty() && SameNewFile(outputs[j].second, path))
        return std::string(option) + ": '" + path + "' is the file of " + outputs[j].first +
               " too; name each file differently";
    // Without a report directory no analysis files are named, so nothing can clash with them;
    // ParseMerge passes an empty one for that reason.
    if (!report_dir.empty() && IsAnalysisName(path, report_dir))
      return std::string(option) + ": '" + path +
             "' is a name that the analysis files of "
             "--report take (1000, 1001, ...); name the file otherwise";
  }
  return std::nullopt;
}

// The sweep's size is tested before any series runs. For example, 6 points of 100 series are
// tested as 6 points and then as 600 series.
std::optional<std::string> CheckRunSize(u64 points, u32 series) {
  if (points > kMaxPoints)
    return "a sweep of " + std::to_string(points) + " points: at most " +
           std::to_string(kMaxPoints) + " points (site counts times deviation pairs)";
  // points is 64 bits wide, so the product is too; it is formed only once points is known to be
  // within kMaxPoints.
  if (points * series > kMaxSeriesInAll)
    return std::to_string(points) + " points of " + std::to_string(series) + " series: at most " +
           std::to_string(kMaxSeriesInAll) + " series in all";
  return std::nullopt;
}

namespace {

// One deviation: a finite decimal number, read in full.
bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  // strtod alone would also take "inf", "nan", hexadecimal such as "0x10" and leading blanks;
  // letting through only the characters of a decimal number keeps these out.
  for (const char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The end pointer must have reached the end of the text, which refuses "1e" or "1-2", where
  // strtod stops early. A number too large for a double, such as "1e999", comes back infinite and
  // is refused by isfinite.
  return end == text.c_str() + text.size() && std::isfinite(v);
}

// The values of a list option: every argument given, split at blanks, so that both
// `--sites 50 100` and `--sites '50 100'` give two values.
std::vector<std::string> Words(const std::vector<std::string>& given) {
  std::vector<std::string> words;
  for (const std::string& g : given) {
    std::istringstream in(g);
    // An argument that is empty or all blanks adds no word, so the result can be empty even though
    // the option was given; ParseOptions tests for that before it uses the list.
    for (std::string w; in >> w;) words.push_back(w);
  }
  return words;
}

// Puts a list option's arguments back into one text, so that a message can quote what was typed
// when Words found nothing in it.
std::string Joined(const std::vector<std::string>& given) {
  std::string text;
  for (const std::string& g : given) text += (text.empty() ? "" : " ") + g;
  return text;
}

// The help's words for --plot, and what a build without pictures adds to them.
std::string PlotHelp(const std::string& text) {
  return DrawsPictures() ? text : text + " (not in this build, which draws no pictures)";
}

}  // namespace

// Reads one pair, such as "2,4", into two numbers, and keeps the two texts as typed beside them.
// Only the upper limit is tested here; that a fitness stays above 0 is tested in MakeParameters,
// on the computed fitness.
std::optional<std::string> ParseDeviations(std::string_view text, Deviation& deviation) {
  const std::string message =
      "--deviations: expected two decimal numbers D12,D11 (the "
      "fitnesses of 12 and 11 in percent above 22, each above -100), "
      "got '" +
      std::string(text) + "'";
  // The split is at the first comma. A second one stays in the right-hand part, where IsNumber
  // refuses it: "1,2,3" gives "1" and "2,3".
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return message;
  const std::string a(text.substr(0, comma)), b(text.substr(comma + 1));
  if (!IsNumber(a) || !IsNumber(b)) return message;
  const double d12 = std::strtod(a.c_str(), nullptr), d11 = std::strtod(b.c_str(), nullptr);
  // Both texts are finite numbers by now, so only their size is left to test. Written as a negated
  // "at most", the test would refuse a NaN as well, which "greater than" would let through.
  if (!(d12 <= kMaxDeviation) || !(d11 <= kMaxDeviation))
    return "--deviations: each deviation at most " + Printf("%g", kMaxDeviation) +
           " (beyond it the expected family sizes, products of the parents' fertilities, "
           "overflow), got '" +
           std::string(text) + "'";
  deviation = {d12, d11, a, b};
  return std::nullopt;
}

// Reads "2/8" as part 2 of 8; parts count from 1. Whether the run has enough series for N parts is
// for ParseOptions to test, since it depends on the sites, deviations and series.
std::optional<std::string> ParseShard(std::string_view text, Shard& shard) {
  const std::string message = "--shard: expected I/N, the I-th of N parts (1 <= I <= N <= " +
                              std::to_string(kMaxSeriesInAll) + "), got '" + std::string(text) +
                              "'";
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return message;
  u32 i = 0, n = 0;
  // ParseWhole's own messages are dropped, hence the empty option name: any failure gives the one
  // message above. i and n are compared last, when both have been read, so "3/2" is refused there.
  // A second slash fails as a character that is not a digit.
  if (ParseWhole("", text.substr(0, slash), 1, static_cast<u32>(kMaxSeriesInAll), i) ||
      ParseWhole("", text.substr(slash + 1), 1, static_cast<u32>(kMaxSeriesInAll), n) || i > n)
    return message;
  shard = {i, n};
  return std::nullopt;
}

std::optional<std::string> MakeParameters(i32 sites, const Deviation& deviation, u32 generations,
                                          Series& base) {
  // The parameters go into base first and the fitnesses are tested there afterwards, so a caller
  // that gets a message back must not go on with base.
  SetParameters({sites, deviation.d12, deviation.d11, generations, 0.0}, base, base);
  // Zero is refused too: a deviation of -100 makes a fitness of 100 - 100 = 0. The negated form
  // also catches a NaN.
  if (!(base.fit[0] > 0) || !(base.fit[1] > 0)) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "--deviations: each fitness, 100 + the deviation, must be above 0; got %g "
                  "for 12 and %g for 11",
                  base.fit[0], base.fit[1]);
    return std::string(message);
  }
  return std::nullopt;
}

namespace {

// Reads the options of 'kirveth-batch merge'. The number of points is not known until the shard
// documents are read, so ParseOptions' rule that --residuals and --log-y need a sweep has no
// counterpart here.
Parsed ParseMerge(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Combines the shard documents of one run (kirveth-batch --shard I/N) into the "
      "output that the run would have given on one machine.",
      "kirveth-batch merge"};
  MergeOptions m;
  app.add_option("files", m.files,
                 "Shard documents, as kirveth-batch --shard I/N prints them (a file may hold "
                 "several)")
      ->type_name("FILE.json")
      ->required();
  app.add_option("--points", m.points_csv, "Write one CSV row per parameter point")
      ->type_name("FILE.csv");
  app.add_option("--plot", m.plot, PlotHelp("Draw the result into a new .svg, .png or .pdf file"))
      ->type_name("FILE");
  app.add_flag("--residuals", m.residuals,
               "Draw a sweep as simulated minus theory, in standard errors (with --plot)");
  app.add_flag("--log-y", m.log_y,
               "Draw a sweep's proportion on a log axis, for small chances (with --plot)");
  app.add_flag("--json", m.json, "Print the results as one JSON document");
  app.add_flag("--partial", m.partial,
               "Print a preview from the shards given, which need not be all of the run's, "
               "labelled with how many there are (not with --points or --plot)");
  app.add_option("--shard-table", m.shard_table,
                 "Write one CSV row per shard document: its part of the run, the host it ran "
                 "on, its seconds and runs")
      ->type_name("FILE.csv");
  // Skipping one argument puts the word "merge" where CLI11 expects the program's name, so it is
  // not read as a shard file. The parse below must skip the same one.
  if (auto missing = cli::ValueNotGiven(app, argc - 1, argv + 1)) {
    err << "kirveth-batch merge: " << *missing << "\n";
    return {std::nullopt, std::nullopt, 2};
  }
  cli::KeepRepeats(app);
  try {
    app.parse(argc - 1, argv + 1);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help by an exception too, with exit code 0. Its text goes to out, and the
    // Parsed returned has neither options nor merge, which main takes as nothing left to run.
    if (e.get_exit_code() == 0) {
      app.exit(e, out, err);
      return {};
    }
    err << "kirveth-batch merge: " << e.what()
        << "\nRun 'kirveth-batch merge --help' for the options.\n";
    return {std::nullopt, std::nullopt, 2};
  }
  auto bad = [&](const std::string& message) {
    err << "kirveth-batch merge: " << message << "\n";
    return Parsed{std::nullopt, std::nullopt, 2};
  };
  if (auto repeated = cli::RepeatedOption(app)) return bad(*repeated);
  // app.count tells an option given with an empty value from one not given. Without this test an
  // empty name would pass for "not given", since Merge decides by the empty path whether to write
  // a file.
  if (app.count("--points") && m.points_csv.empty()) return bad("--points: no file given");
  if (app.count("--plot"))
    if (auto e = CheckPicture("--plot", m.plot)) return bad(*e);
  if (app.count("--shard-table") && m.shard_table.empty())
    return bad("--shard-table: no file given");
  if (auto e = CheckOutputs(
          {{"--points", m.points_csv}, {"--plot", m.plot}, {"--shard-table", m.shard_table}}, ""))
    return bad(*e);
  // Merge relies on this: its preview path publishes the per-shard table alone and prints the
  // rest.
  if (m.partial && (!m.points_csv.empty() || !m.plot.empty()))
    return bad(
        "--partial: a preview is printed, never written as the run's per-point file or "
        "picture; merge all the shards for those");
  if (m.residuals && m.plot.empty()) return bad("--residuals: only with --plot");
  if (m.log_y && m.plot.empty()) return bad("--log-y: only with --plot");
  if (m.log_y && m.residuals) return bad("--log-y: not with --residuals");
  for (const std::string& f : m.files)
    if (f.empty()) return bad("an empty file name");
  return {std::nullopt, m, 0};
}

}  // namespace

Parsed ParseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // The word counts only as the first argument; anywhere else it is left to the ordinary options.
  if (argc > 1 && std::string_view(argv[1]) == "merge") return ParseMerge(argc, argv, out, err);

  CLI::App app{
      "Series of the one-locus evolution simulation without a window: ensembles on "
      "every core, sweeps over parameter points, theory beside the result, per-run "
      "data, pictures. 'kirveth-batch merge --help' tells how shards are combined.",
      "kirveth-batch"};
  app.set_version_flag("--version", std::string("kirveth-batch ") + KIRVETH_VERSION);

  const std::string most_generations = std::to_string(kMaxGenerations);
  // The starting values are the defaults, and they pass through the same checks as values given.
  // Numbers are taken as text so that ParseWhole, and not CLI11, decides what is a number and
  // words the refusal.
  std::vector<std::string> sites = {std::to_string(kDefaultSites)}, deviations = {"2,4"};
  std::string generations = std::to_string(kFullBudget), seed, series = "1", jobs, shard, run_limit,
              random = "xoshiro", engine = "auto";
  Options o;
  // The help text reads the default out of sites[0] while it is still there; parsing may replace
  // the list.
  app.add_option("--sites", sites,
                 "Number of nesting sites, 1 to " + std::to_string(kMaxSites) + " (default " +
                     sites[0] + "); several values make a sweep")
      ->type_name("N");
  app.add_option("--deviations", deviations,
                 "Fitness deviations of 12 and 11 from 22 in percent, D12,D11 (default 2,4); "
                 "several pairs make a sweep")
      ->type_name("D12,D11");
  app.add_option("--generations", generations,
                 "Generation budget of each series, 1 to " + most_generations + " (default " +
                     generations + ")")
      ->type_name("G");
  app.add_option("--run-limit", run_limit,
                 "Per-run limit, 1 to " + most_generations +
                     ": a run with both alleles still present after G generations is counted "
                     "as held (still polymorphic) and the next run begins (default: no limit)")
      ->type_name("G");
  app.add_option("--seed", seed,
                 "Seed of the first series, 0 to " + std::to_string(kMaxSeed) +
                     " (default: from the clock)")
      ->type_name("S");
  app.add_option("--series", series,
                 "Number of series at each parameter point, with the seeds S, S+1, ... modulo "
                 "2^32, point after point (default 1)")
      ->type_name("K");
  app.add_option("--jobs", jobs,
                 "Series run at once, 1 to " + std::to_string(kMaxJobs) +
                     " (default: every core it may run on)")
      ->type_name("J");
  app.add_option("--report", o.report_dir,
                 "Write each series' analysis file into this existing directory")
      ->type_name("DIR");
  app.add_option("--runs", o.runs_csv, "Write one CSV row per run to this new file")
      ->type_name("FILE.csv");
  app.add_option("--points", o.points_csv, "Write one CSV row per parameter point to this new file")
      ->type_name("FILE.csv");
  app.add_option("--plot", o.plot,
                 PlotHelp("Draw the result into this new .svg, .png or .pdf file: the takeover "
                          "proportion against the swept quantity, or for one point the "
                          "histograms of takeover and dieout times"))
      ->type_name("FILE");
  app.add_flag("--residuals", o.residuals,
               "Draw a sweep as the simulated proportion minus each theory, in standard "
               "errors, where the theory gives a takeover chance (with --plot)");
  app.add_flag("--log-y", o.log_y,
               "Draw a sweep's proportion on a log axis, for small chances (with --plot)");
  app.add_option("--shard", shard,
                 "Run only the I-th of N equal parts of the series and print them as a shard "
                 "document for 'kirveth-batch merge'")
      ->type_name("I/N");
  app.add_option("--random", random,
                 "Random source: xoshiro (default; a long-period stream of its own for every "
                 "series, exact picks at any population) or classic (the program's generator: "
                 "series t is the series of 'kirveth --seed S+t')")
      ->type_name("NAME");
  app.add_option("--engine", engine,
                 "How generations are made: auto (default; counts from " +
                     std::to_string(kCountsFromSites) +
                     " sites with --random xoshiro, where it is faster, draws otherwise), draws "
                     "(a draw for every chance event, the program's reproduction) or counts "
                     "(each generation sampled from the six counts, exact in distribution; "
                     "only with --random xoshiro; up to " +
                     std::to_string(kMaxSites) + " sites)")
      ->type_name("NAME");
  app.add_flag("--json", o.json, "Print the results as one JSON document");

  if (auto missing = cli::ValueNotGiven(app, argc, argv)) {
    err << "kirveth-batch: " << *missing << "\n";
    return {std::nullopt, std::nullopt, 2};
  }
  // Must come before the parse, as RepeatedOption is asked about repeats after it.
  cli::KeepRepeats(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --version arrives here like --help, as an exception with exit code 0, and is answered on
    // out; real errors go to err with exit code 2.
    if (e.get_exit_code() == 0) {
      app.exit(e, out, err);
      return {};
    }
    err << "kirveth-batch: " << e.what() << "\nRun 'kirveth-batch --help' for the options.\n";
    return {std::nullopt, std::nullopt, 2};
  }

  auto bad = [&](const std::string& message) {
    err << "kirveth-batch: " << message << "\n";
    return Parsed{std::nullopt, std::nullopt, 2};
  };
  if (auto repeated = cli::RepeatedOption(app)) return bad(*repeated);
  u32 value = 0;
  // The source and the engine are settled before the sites, because the largest site count allowed
  // depends on both.
  if (auto e = cli::ReadSourceAndEngine(random, engine, o.random, o.engine,
                                        " (the counts engine draws from the long source; "
                                        "--random classic is the draws engine's)"))
    return bad(*e);
  const i32 most_sites = MostSites(o.random, o.engine);
  o.sites.clear();
  const std::vector<std::string> site_words = Words(sites);
  if (site_words.empty())
    return bad("--sites: expected one or more whole numbers from 1 to " +
               std::to_string(kMaxSites) + ", got '" + Joined(sites) + "'");
  for (const std::string& w : site_words) {
    // The general range is tested first and the engine's own limit second, so a count that another
    // engine could take gets the message that names that engine.
    if (auto e = ParseWhole("--sites", w, 1, kMaxSites, value)) return bad(*e);
    if (value > static_cast<u32>(most_sites))
      return bad("--sites: at most " + std::to_string(most_sites) +
                 " with --engine draws and --random xoshiro (a generation's draws are held in "
                 "memory), got '" +
                 w + "'; --engine counts or auto takes up to " + std::to_string(kMaxSites));
    o.sites.push_back(static_cast<i32>(value));
  }
  o.deviations.clear();
  const std::vector<std::string> deviation_words = Words(deviations);
  if (deviation_words.empty()) {
    Deviation d;
    // The dereference holds because ParseDeviations must fail here: no words means that the
    // arguments were blank, so the joined text has no comma. The call is made for its message
    // alone.
    return bad(*ParseDeviations(Joined(deviations), d));
  }
  for (const std::string& w : deviation_words) {
    Deviation d;
    if (auto e = ParseDeviations(w, d)) return bad(*e);
    o.deviations.push_back(d);
  }
  if (auto e = ParseWhole("--generations", generations, 1, kMaxGenerations, o.generations))
    return bad(*e);
  // Read only when given, so that o.run_limit otherwise keeps its initial value. The range starts
  // at 1, so a given limit is never 0 and the test against --shard below can use it as a yes or
  // no.
  if (app.count("--run-limit"))
    if (auto e = ParseWhole("--run-limit", run_limit, 1, kMaxGenerations, o.run_limit))
      return bad(*e);
  // A value given empty is a bad value, never "not given": a script passing an unset
  // variable must not lose its seed or its job count silently.
  if (app.count("--seed")) {
    // 0 is a valid seed, so whether one was given is asked of app.count and not of the value.
    if (auto e = ParseWhole("--seed", seed, 0, kMaxSeed, value)) return bad(*e);
    o.seed = value;
  }
  if (auto e = ParseWhole("--series", series, 1, kMaxSeries, o.series)) return bad(*e);
  if (app.count("--jobs")) {
    if (auto e = ParseWhole("--jobs", jobs, 1, kMaxJobs, value)) return bad(*e);
    o.jobs = value;
  }
  // Each site count is paired with each deviation pair: 3 counts and 2 pairs make 6 points. Values
  // given twice are not merged, so '50 50' counts as two. The cast makes the product 64 bits wide.
  const u64 points = static_cast<u64>(o.sites.size()) * o.deviations.size();
  if (auto e = CheckRunSize(points, o.series)) return bad(*e);
  if (app.count("--shard")) {
    Shard s;
    if (auto e = ParseShard(shard, s)) return bad(*e);
    // With more parts than series, some part would have nothing to run: 2 points of 3 series make
    // 6 series, so 1/10 is refused. CheckRunSize has bounded the product by now.
    if (s.count > points * o.series)
      return bad("--shard: " + std::to_string(s.count) + " parts of " +
                 std::to_string(points * o.series) + " series; at most one part per series");
    o.shard = s;
  }
  if (app.count("--report") && o.report_dir.empty()) return bad("--report: no directory given");
  if (app.count("--runs") && o.runs_csv.empty()) return bad("--runs: no file given");
  if (app.count("--points") && o.points_csv.empty()) return bad("--points: no file given");
  // Asked by count, so that an empty name reaches CheckPicture too. In a build without pictures
  // this is where --plot is refused, before any series runs.
  if (app.count("--plot"))
    if (auto e = CheckPicture("--plot", o.plot)) return bad(*e);
  if (auto e = CheckOutputs(
          {{"--runs", o.runs_csv}, {"--points", o.points_csv}, {"--plot", o.plot}}, o.report_dir))
    return bad(*e);
  if (o.residuals && o.plot.empty()) return bad("--residuals: only with --plot");
  if (o.log_y && o.plot.empty()) return bad("--log-y: only with --plot");
  // Residuals fall on both sides of zero, and a log axis has no place for zero or negative values.
  if (o.log_y && o.residuals) return bad("--log-y: not with --residuals");
  // One site count with one deviation pair is a product of 1, a single point, which has no swept
  // quantity to draw against.
  if (o.log_y && o.sites.size() * o.deviations.size() < 2)
    return bad("--log-y: only for a sweep (several site counts or deviation pairs)");
  if (o.residuals && o.sites.size() * o.deviations.size() < 2)
    return bad("--residuals: only for a sweep (several site counts or deviation pairs)");
  // A shard has only its part of the series, so whole-run outputs are refused here; --runs and
  // --report stay allowed.
  if (o.shard && (!o.points_csv.empty() || !o.plot.empty()))
    return bad(
        "--shard: the per-point file and the picture are made by 'kirveth-batch merge' "
        "from all the shards");
  if (o.shard && o.run_limit)
    return bad(
        "--run-limit: not with --shard (a shard document does not carry the held "
        "runs)");
  return {o, std::nullopt, 0};
}

}  // namespace kirveth::batch
