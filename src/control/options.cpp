// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/options.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "cli/option_rules.h"
#include "engine/parameters.h"
#include "kit/screen_size.h"

namespace kirveth {
namespace {

// A whole decimal number of at most `high`, digits only (no sign, no spaces, no base prefix).
bool ParseDecimal(const std::string& text, unsigned long long high, unsigned long long& value) {
  // At most ten digits reach the loop, so v stays at or below 9999999999 and cannot overflow.
  // Leading zeros count towards the length: 00000000007 has eleven characters and is refused. On
  // every refusal `value` keeps what the caller put there.
  if (text.empty() || text.size() > 10) return false;
  unsigned long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // The length test alone is not enough: with a `high` of 4294967295, the ten digits of 4294967296
  // pass it and are stopped here.
  if (v > high) return false;
  value = v;
  return true;
}

}  // namespace

// The options are declared first, then the raw arguments are looked at, then parsed, then the
// values checked. The first problem found ends the call with one message and code 2, so later
// checks may rely on the earlier ones.
ParsedProgramOptions ParseProgramOptions(int argc, const char* const* argv, std::ostream& out,
                                         std::ostream& err) {
  CLI::App app{
      "Evolution at one gene locus in a finite population, shown generation by "
      "generation in one window. Without options the three prompts of the window "
      "set up the series, whose analysis file is written into the current directory.",
      "kirveth"};
  app.set_version_flag("--version", std::string("kirveth ") + KIRVETH_VERSION);
  app.footer(
      "Environment: KIRVETH_HEADLESS=1, KIRVETH_SCREEN=WIDTHxHEIGHT and KIRVETH_SNAPSHOTS=DIR "
      "make the choices of --headless, --screen and --snapshots; an option wins over its "
      "variable. See kirveth(1).");

  ProgramOptions o;
  // These three stay text through the parse and are turned into typed values after it. The
  // starting words of `random` and `engine` are what ReadSourceAndEngine receives when the option
  // is absent.
  std::string seed, random = "classic", engine = "auto";
  app.add_flag("--headless", o.headless,
               "No window: text to standard output, each reply one line of standard input");
  app.add_option("--screen", o.screen,
                 "The display that the headless program lays its window out for, from " +
                     kit::screen_range_text() + " (default " + kit::screen_default_text() + ")")
      ->type_name("WIDTHxHEIGHT");
  app.add_option("--snapshots", o.snapshots,
                 "Write the window as DIR/0001.png, 0002.png, ... before every clearing and "
                 "at the end")
      ->type_name("DIR");
  app.add_option("--seed", seed,
                 "Seed of every series of this execution, 0 to " + std::to_string(kMaxSeed) +
                     " (default: from the clock)")
      ->type_name("S");
  app.add_option("--runs", o.runs_csv,
                 "Write one CSV row per run of the completed series to this new file")
      ->type_name("FILE.csv");
  app.add_option("--random", random,
                 "Random source of every series: classic (default, the program's generator) or "
                 "xoshiro (long-period, a stream of its own for each seed, picks exact at any "
                 "population)")
      ->type_name("NAME");
  app.add_option("--engine", engine,
                 "How generations are made, as in kirveth-batch: auto (default: counts from " +
                     std::to_string(kCountsFromSites) +
                     " sites with --random xoshiro, draws otherwise), draws (a draw for every "
                     "chance event) or counts (each generation sampled from the six counts; "
                     "only with --random xoshiro)")
      ->type_name("NAME");

  if (auto missing = cli::ValueNotGiven(app, argc, argv)) {
    err << "kirveth: " << *missing << "\n";
    return {std::nullopt, 2};
  }
  // Has to come before the parse, since RepeatedOption examines the app after it and can name a
  // repeat only if the parse let it through.
  cli::KeepRepeats(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version by throwing too, with exit code 0; app.exit then prints
    // their text to `out`. Every real error gets code 2 here, whatever number CLI11 gave it.
    if (e.get_exit_code() == 0) {
      app.exit(e, out, err);
      return {std::nullopt, 0};
    }
    err << "kirveth: " << e.what() << "\nRun 'kirveth --help' for the options.\n";
    return {std::nullopt, 2};
  }

  auto bad = [&](const std::string& message) {
    err << "kirveth: " << message << "\n";
    return ParsedProgramOptions{std::nullopt, 2};
  };
  if (auto repeated = cli::RepeatedOption(app)) return bad(*repeated);
  // The count, not the text, tells whether the option was given, so an explicit empty value is
  // examined as well.
  if (app.count("--screen")) {
    const std::string problem = kit::screen_problem(o.screen.c_str());
    if (!problem.empty()) return bad("--screen: '" + o.screen + "' " + problem);
  }
  // An empty directory must be refused here, because ApplyToEnvironment takes an empty string as
  // not given and would silently ignore the option.
  if (app.count("--snapshots") && o.snapshots.empty())
    return bad("--snapshots: no directory given");
  if (app.count("--seed")) {
    o.seed = ParseSeed(seed);
    // Tests whether a seed is present, not its value: --seed 0 is accepted.
    if (!o.seed) return bad("--seed: expected " + SeedExpected() + ", got '" + seed + "'");
  }
  if (app.count("--runs") && o.runs_csv.empty()) return bad("--runs: no file given");
  // Runs even when neither option was given, filling o.random and o.engine from the two words
  // together; a returned text is the error message.
  if (auto e = cli::ReadSourceAndEngine(random, engine, o.random, o.engine)) return bad(*e);
  return {o, 0};
}

std::optional<u32> ParseSeed(const std::string& text) {
  unsigned long long value = 0;
  if (!ParseDecimal(text, kMaxSeed, value)) return std::nullopt;
  // The narrowing loses nothing, as ParseDecimal has held the value to kMaxSeed.
  return static_cast<u32>(value);
}

std::string SeedExpected() { return "a whole number from 0 to " + std::to_string(kMaxSeed); }

void ApplyToEnvironment(const ProgramOptions& o) {
  // The last argument 1 replaces a value already set, which is how the option wins. setenv copies
  // its strings, so `o` need not outlive the call.
  if (o.headless) ::setenv("KIRVETH_HEADLESS", "1", 1);
  if (!o.screen.empty()) ::setenv("KIRVETH_SCREEN", o.screen.c_str(), 1);
  if (!o.snapshots.empty()) ::setenv("KIRVETH_SNAPSHOTS", o.snapshots.c_str(), 1);
}

}  // namespace kirveth
