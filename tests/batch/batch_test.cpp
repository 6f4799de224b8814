// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch as a user runs it: its output, files and exit codes.
#include <sched.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "batch/batch_command.h"
#include "batch/figures.h"
#include "common/csv.h"
#include "reporting/runs.h"
#include "vectors/reference.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;
using cmd::Finished;
using cmd::RunCommand;
using cmd::Slurp;
using cmd::TempDir;
using cmd::WithoutClock;
using nlohmann::json;

class Reference : public ::testing::TestWithParam<std::string> {};

TEST_P(Reference, ReproducedThroughTheCommand) {
  const reference::Reference ref = reference::Load(GetParam());
  ASSERT_FALSE(ref.lines.empty()) << "cannot read " << reference::Path(GetParam());
  std::string deviations = ref.deviations;
  deviations[deviations.find(' ')] = ',';
  TempDir dir;
  const Finished f = Batch({"--seed", std::to_string(ref.seed), "--sites", ref.values.at("num"),
                            "--deviations", deviations, "--generations", ref.values.at("max"),
                            "--report", dir.path(), "--json", "--random", "classic"});
  ASSERT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.err, "") << "nothing on standard error when it is not a terminal";
  EXPECT_EQ(reference::ResultLines(Slurp(dir / "1000")), ref.lines);

  const json doc = json::parse(f.out);
  ASSERT_EQ(doc["series"].size(), 1u);
  const json& s = doc["series"][0];
  EXPECT_EQ(s["seed"], ref.seed);
  EXPECT_EQ(std::to_string(s["final_randint"].get<u32>()), ref.values.at("randint"));
  const std::pair<const char*, const char*> same[] = {
      {"runs", "runs"},       {"takeovers", "A2Ext"},
      {"dieouts", "A1Ext"},   {"slow_dieouts", "slowdie"},
      {"crashes", "crashes"}, {"runs_in_progress", "RunInProg"}};
  for (const auto& [key, name] : same)
    EXPECT_EQ(std::to_string(s[key].get<long long>()), ref.values.at(name)) << key;
  EXPECT_EQ(s["report"], "1000");
}

INSTANTIATE_TEST_SUITE_P(Short, Reference, ::testing::ValuesIn(reference::ShortNames()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = 'm';
                           return name;
                         });

// Without --jobs, one job for each core the process may run on, not for each core of the
// machine: under taskset or a batch system's cpuset the series do not crowd a few cores.
TEST(Batch, JobsByDefaultOneForEachCoreItMayRunOn) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  std::string cores;
  int count = 0;
  for (int c = 0; c < CPU_SETSIZE && count < 2; ++c)
    if (CPU_ISSET(c, &mine)) {
      // Appended in two steps: GCC 12 warns (-Wrestrict, wrongly) of the one-expression form.
      if (count++) cores += ',';
      cores += std::to_string(c);
    }
  const Finished f = cmd::RunCommand({"/usr/bin/taskset", "-c", cores, kBatch, "--seed", "1",
                                      "--series", "4", "--generations", "1000", "--json"});
  ASSERT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(json::parse(f.out)["timing"]["jobs"], count) << "on cores " << cores;
}

// With either engine (150 sites: draws; 5000: counts, as --engine auto chooses).
TEST(Batch, OutputDoesNotDependOnTheNumberOfJobs) {
  for (const char* sites : {"150", "5000"}) {
    SCOPED_TRACE(sites);
    const std::vector<std::string> common = {"--seed",   "4000", "--generations", "20000",
                                             "--series", "12",   "--sites",       sites};
    struct Outputs {
      std::string text;
      json doc;
      std::string csv;
      std::vector<std::string> reports;
    };
    auto outputs = [&](const std::string& jobs) {
      TempDir dir;
      Outputs o;
      std::vector<std::string> args = common;
      args.insert(args.end(), {"--jobs", jobs});
      const Finished text = Batch(args);
      EXPECT_EQ(text.code, 0) << text.err;
      o.text = WithoutSpeed(text.out);
      args.insert(args.end(), {"--json", "--runs", dir / "runs.csv", "--report", dir.path()});
      const Finished js = Batch(args);
      EXPECT_EQ(js.code, 0) << js.err;
      o.doc = json::parse(js.out);
      EXPECT_EQ(o.doc["timing"]["jobs"], std::stoi(jobs));
      o.doc.erase("timing");
      o.csv = Slurp(dir / "runs.csv");
      for (int k = 1000; k < 1012; ++k)
        o.reports.push_back(WithoutClock(Slurp(dir / std::to_string(k))));
      return o;
    };
    const Outputs one = outputs("1"), eight = outputs("8");
    EXPECT_EQ(one.text, eight.text);
    EXPECT_EQ(one.doc, eight.doc);
    EXPECT_EQ(one.csv, eight.csv);
    EXPECT_EQ(one.reports, eight.reports);
    // Reports are numbered in seed order.
    for (int k = 0; k < 12; ++k)
      EXPECT_NE(one.reports[k].find("seed  =  " + std::to_string(4000 + k) + "  "),
                std::string::npos);
    EXPECT_NE(one.text.find("seed 4000, 12 series (seeds 4000 to 4011)"), std::string::npos);
  }
}

TEST(Batch, PerRunRowsAddUpToTheSeries) {
  TempDir dir;
  const Finished f = Batch({"--seed", "31", "--generations", "20000", "--series", "3", "--sites",
                            "1", "--deviations", "0,0", "--runs", dir / "r.csv", "--json"});
  ASSERT_EQ(f.code, 0) << f.err;
  const json doc = json::parse(f.out);
  const std::string file = Slurp(dir / "r.csv");
  EXPECT_EQ(file.substr(0, file.find('\n') + 1), kRunsHeader);
  const Csv rows(file);

  // With the long source every run starts at its own place: its series' stream and a block
  // of it that no other run starts at.
  std::set<std::pair<std::string, std::string>> starts;
  std::size_t at = 0;
  for (const json& s : doc["series"]) {
    const long long runs = s["runs"];
    std::map<std::string, long long> outcomes;
    unsigned long long next_first = 1, generations = 0;
    for (long long run = 1; run <= runs; ++run, ++at) {
      ASSERT_LT(at, rows.size());
      const Csv::Row row = rows[at];
      SCOPED_TRACE(row.line());
      EXPECT_EQ(row["source"], "xoshiro");
      EXPECT_EQ(row["stream"], std::to_string(s["stream"].get<u64>()));
      EXPECT_TRUE(starts.insert({row["stream"], row["run_start"]}).second);
      ASSERT_EQ(row["seed"], std::to_string(s["seed"].get<u32>()));
      ASSERT_EQ(row["run"], std::to_string(run));
      ASSERT_EQ(std::stoull(row["first_generation"]), next_first);
      ++outcomes[row["outcome"]];
      next_first += std::stoull(row["generations"]);
      generations += std::stoull(row["generations"]);
      EXPECT_GE(std::stoull(row["max_A1_genes"]), 1u);
      // No run starts past the budget, and the long source finishes the last one.
      EXPECT_LE(std::stoull(row["first_generation"]), 20000u);
      EXPECT_NE(row["outcome"], "in_progress");
    }
    EXPECT_EQ(generations, s["generations"].get<u64>())
        << "every generation of the series belongs to one run";
    EXPECT_GE(generations, 20000u);
    EXPECT_EQ(outcomes["takeover"], s["takeovers"]);
    EXPECT_EQ(outcomes["dieout"], s["dieouts"]);
    EXPECT_EQ(outcomes["crash"], s["crashes"]);
    EXPECT_EQ(outcomes["in_progress"], s["runs_in_progress"]);
    EXPECT_GT(outcomes["crash"], 0) << "one site: crashes are expected";
  }
  EXPECT_EQ(at, rows.size());
}

TEST(Batch, ConventionalOptionsAndAReplayableSeed) {
  const Finished help = Batch({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* option :
       {"--sites", "--deviations", "--generations", "--seed", "--series", "--jobs", "--report",
        "--runs", "--json", "--points", "--plot", "--shard"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // A list option's value is shown once, followed by one "..." for the more that may follow.
  EXPECT_NE(help.out.find("  --sites N ...  "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  --deviations D12,D11 ...  "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("... ..."), std::string::npos) << help.out;
  const Finished version = Batch({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("kirveth-batch ", 0), 0u);

  const Finished spaced = Batch({"--seed", "777", "--generations", "20000"});
  const Finished joined = Batch({"--seed=777", "--generations=20000"});
  ASSERT_EQ(spaced.code, 0);
  EXPECT_EQ(WithoutSpeed(spaced.out), WithoutSpeed(joined.out));

  // Without --seed the clock's seed is printed, and replaying it gives the same series.
  const Finished clock = Batch({"--generations", "20000", "--sites", "50"});
  ASSERT_EQ(clock.code, 0) << clock.err;
  const auto at = clock.out.find("\nseed ");
  ASSERT_NE(at, std::string::npos) << clock.out;
  const std::string seed = clock.out.substr(at + 6, clock.out.find(',', at) - at - 6);
  const Finished replay = Batch({"--generations", "20000", "--sites", "50", "--seed", seed});
  EXPECT_EQ(WithoutSpeed(replay.out), WithoutSpeed(clock.out));
}

// With the program's source the series of one point share runs: the runs are counted by their
// start states, in the text and the JSON document, and the per-run file's run starts give the
// same count; the interval on the distinct runs is the wider one. The long source's runs of
// the same series all start apart.
TEST(Batch, RunsAreCountedByTheirStarts) {
  TempDir dir;
  const Finished f = Batch({"--seed", "5", "--series", "3", "--generations", "400000", "--random",
                            "classic", "--json", "--runs", dir / "r.csv"});
  ASSERT_EQ(f.code, 0) << f.err;
  const json doc = json::parse(f.out);
  const json& distinct = doc["ensemble"]["distinct_runs"];
  ASSERT_TRUE(distinct["counted"].get<bool>());
  std::set<std::string> starts;
  long long finished = 0;
  const Csv rows(Slurp(dir / "r.csv"));
  for (const Csv::Row& row : rows.rows()) {
    EXPECT_EQ(row["source"], "classic");
    EXPECT_EQ(row["stream"], "");
    if (row["outcome"] == "in_progress") continue;
    ++finished;
    starts.insert(row["run_start"]);
  }
  EXPECT_EQ(distinct["runs"].get<std::size_t>(), starts.size());
  EXPECT_LT(starts.size(), static_cast<std::size_t>(finished)) << "these series share runs";
  EXPECT_TRUE(doc["ensemble"]["runs_repeat"].get<bool>());
  const double width =
      doc["ensemble"]["wilson95"][1].get<double>() - doc["ensemble"]["wilson95"][0].get<double>();
  EXPECT_GT(distinct["wilson95"][1].get<double>() - distinct["wilson95"][0].get<double>(), width);
  const Finished text =
      Batch({"--seed", "5", "--series", "3", "--generations", "400000", "--random", "classic"});
  EXPECT_NE(text.out.find("distinct runs        " + std::to_string(starts.size()) + " of " +
                          std::to_string(finished) + " finished runs"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("runs repeat: of " + std::to_string(finished) + " finished runs only " +
                          std::to_string(starts.size()) + " were distinct"),
            std::string::npos)
      << text.out;

  const json other =
      json::parse(Batch({"--seed", "5", "--series", "3", "--generations", "400000", "--json"}).out);
  EXPECT_FALSE(other["ensemble"]["runs_repeat"].get<bool>());
  EXPECT_EQ(other["ensemble"]["distinct_runs"]["runs"].get<long long>(),
            other["ensemble"]["takeovers"].get<long long>() +
                other["ensemble"]["dieouts"].get<long long>() +
                other["ensemble"]["crashes"].get<long long>());
}

TEST(Batch, BadInputIsRefusedWithExitCode2) {
  TempDir dir;
  std::ofstream(dir / "plain") << "a file";
  std::ofstream(dir / "taken.csv") << "earlier rows\n";
  std::ofstream(dir / "plain.svg") << "<svg/>";
  struct Case {
    std::vector<std::string> args;
    std::string names;  // what the message must name
  };
  const Case cases[] = {
      {{"--sites", "0"}, "--sites"},
      {{"--sites", "many"}, "--sites"},
      {{"--sites"}, "--sites"},
      {{"--generations", "0"}, "--generations"},
      {{"--generations", "4294967295"}, "--generations"},
      {{"--deviations", "-100,4"}, "--deviations"},
      {{"--deviations", "2,-150"}, "--deviations"},
      {{"--deviations", "2"}, "--deviations"},
      // Fertilities whose products overflow: the family-size tables would rest on NaN.
      {{"--deviations", "1e300,2e300"}, "--deviations: each deviation at most 1e+155"},
      {{"--deviations", "2,4", "2,1.1e155"}, "got '2,1.1e155'"},
      {{"--seed", "4294967296"}, "--seed"},
      // An empty value, as a script passes an unset variable, is a bad value.
      {{"--seed", ""}, "--seed: expected a whole number from 0 to 4294967295, got ''"},
      {{"--jobs", ""}, "--jobs: expected a whole number from 1 to 1024, got ''"},
      {{"--sites", ""}, "--sites"},
      {{"--deviations", ""}, "--deviations"},
      {{"--shard", ""}, "--shard"},
      {{"--points", ""}, "--points"},
      {{"--plot", ""}, "--plot"},
      {{"--sites", "50", "x"}, "--sites"},
      {{"--deviations", "2,4", "8"}, "--deviations"},
      {{"--shard", "0/4"}, "--shard"},
      {{"--shard", "5/4"}, "--shard"},
      {{"--shard", "3"}, "--shard"},
      {{"--shard", "2/2"}, "at most one part per series"},
      {{"--shard", "1/2", "--series", "2", "--plot", dir / "p.svg"}, "merge"},
      {{"--plot", dir / "p.gif"}, ".svg, .png or .pdf"},
      {{"--plot", dir / "plain.svg"}, "exists"},
      {{"--points", dir / "taken.csv"}, "exists"},
      {{"--sites", "1", "2", "3", "4", "--deviations", "0,0", "1,1", "2,2", "--series", "100000"},
       "in all"},
      {{"--series", "0"}, "--series"},
      {{"--jobs", "0"}, "--jobs"},
      {{"--report", dir / "missing"}, "--report"},
      {{"--report", dir / "plain"}, "--report"},
      {{"--runs", dir / "missing/r.csv"}, "--runs"},
      {{"--runs", dir / "taken.csv"}, "--runs"},
      {{"--frobnicate"}, "--frobnicate"},
      // Outputs that would be one file, refused before the run rather than after it.
      {{"--runs", dir / "same.csv", "--points", dir / "same.csv"},
       "--points: '" + dir / "same.csv" + "' is the file of --runs too"},
      {{"--runs", dir / "same.csv", "--points", dir.path().string() + "/./same.csv"},
       "is the file of --runs too"},
      {{"--sites", "20", "30", "--points", dir / "s.svg", "--plot", dir / "s.svg"},
       "--plot: '" + dir / "s.svg" + "' is the file of --points too"},
      {{"--report", dir.path().string(), "--runs", dir / "1000"},
       "--runs: '" + dir / "1000" + "' is a name that the analysis files of --report take"},
      {{"--random", "mt19937"}, "--random: expected one of classic, xoshiro, got 'mt19937'"},
      {{"--random", ""}, "--random"},
      {{"--sites", "1000001", "--engine", "draws"},
       "--sites: at most 1000000 with --engine draws and --random xoshiro"},
      {{"--sites", "200", "2000000", "--engine", "draws", "--runs", dir / "r.csv"},
       "--sites: at most 1000000"},
      {{"--engine", "counts", "--random", "classic"},
       "--engine counts: only with --random xoshiro"},
      {{"--engine", "fast"}, "--engine: expected one of draws, counts, auto, got 'fast'"},
      // An option of one value given twice, in kirveth-batch's words, not CLI11's.
      {{"--seed", "5", "--seed", "6"}, "kirveth-batch: --seed: given 2 times; it takes one value"},
      {{"--jobs=2", "--series", "2", "--jobs", "2"}, "--jobs: given 2 times"},
      {{"merge", dir / "plain", "--points", "a.csv", "--points", "b.csv"},
       "kirveth-batch merge: --points: given 2 times"},
      // "--name=" takes no value from the argument after it (it made a file named --json).
      {{"--runs=", "--json"}, "kirveth-batch: --runs: no value after '='"},
      {{"merge", "--points=", dir / "plain"}, "kirveth-batch merge: --points: no value after '='"},
      // An option name after an option that takes a value is not that value (it made a file
      // named --json and dropped --json).
      {{"--runs", "--json"},
       "kirveth-batch: --runs: no value given; '--json' after it is an option"},
      {{"--deviations", "--plot=p.svg"}, "--deviations: no value given; '--plot=p.svg' after it"},
      {{"merge", dir / "plain", "--points", "-h"},
       "kirveth-batch merge: --points: no value given; '-h' after it is an option"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--generations", "1000"};
    if (c.args[0] == "merge") args.clear();
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A build without pictures refuses every --plot for that, whatever else is wrong.
    const bool plot = std::find(args.begin(), args.end(), "--plot") != args.end();
    const std::string names = plot && !batch::DrawsPictures()
                                  ? "--plot: this kirveth-batch was built without pictures"
                                  : c.names;
    const Finished f = Batch(args);
    EXPECT_EQ(f.code, 2) << c.args[0];
    EXPECT_EQ(f.out, "") << c.args[0];
    EXPECT_NE(f.err.find(names), std::string::npos) << f.err;
    EXPECT_EQ(f.err.find("required but received"), std::string::npos) << f.err;
  }
  EXPECT_EQ(Slurp(dir / "taken.csv"), "earlier rows\n");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"plain", "plain.svg", "taken.csv"}));
  EXPECT_EQ(Slurp(dir / "plain.svg"), "<svg/>");
}

// Only the final name, and only when complete: no file under it, no scratch file left.
void ExpectNothingLeft(const TempDir& dir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left[0];
}

TEST(Batch, AFailedWriteLeavesNothingHalfWritten) {
  TempDir dir;
  // Under a file size limit of 10 kB the rows cannot all be written.
  const Finished limited =
      RunCommand({"/bin/sh", "-c", "ulimit -f 20 && exec \"$@\"", "sh", kBatch, "--seed", "5",
                  "--generations", "50000", "--series", "4", "--runs", dir / "r.csv"});
  EXPECT_EQ(limited.code, 1) << limited.err;
  EXPECT_NE(limited.out.find("ensemble of 4 series"), std::string::npos)
      << "the results are printed all the same";
  EXPECT_NE(limited.err.find("--runs: cannot"), std::string::npos) << limited.err;
  ExpectNothingLeft(dir);

  const Finished full = RunCommand(
      {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh", kBatch, "--generations", "1000"});
  EXPECT_EQ(full.code, 1) << "a result that could not be written is a failure";
  EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;

  // The help and the version are the output too.
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"--help"}, {"--version"}, {"merge", "--help"}}) {
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh", kBatch};
    args.insert(args.end(), asked.begin(), asked.end());
    const Finished lost = RunCommand(args);
    EXPECT_EQ(lost.code, 1) << asked.back();
    EXPECT_NE(lost.err.find("kirveth-batch: cannot write to standard output"), std::string::npos)
        << asked.back() << ": " << lost.err;
  }
}

// Whatever one output does, the others are made and the results printed; the exit code and
// the message say which failed.
TEST(Batch, AnOutputThatFailsLosesNoOtherResult) {
  struct Case {
    const char* name;
    long limit;                     // the file-size limit, bytes
    std::vector<std::string> made;  // the files there in the end
    const char* message;
  };
  // The per-point file is some 600 bytes, the per-run file 5 kB, the picture 130 kB.
  const Case cases[] = {
      {"the picture too large", 20000, {"p.csv", "r.csv"}, "cannot draw the picture"},
      {"the per-run file too large", 2048, {"p.csv"}, "--runs: cannot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    cmd::Setting setting;
    setting.file_size_limit = c.limit;
    std::vector<std::string> argv = {kBatch,     "--seed",        "5",    "--sites", "20",
                                     "30",       "--generations", "2000", "--runs",  dir / "r.csv",
                                     "--points", dir / "p.csv"};
    if (batch::DrawsPictures())
      argv.insert(argv.end(), {"--plot", dir / "p.svg"});
    else if (std::string(c.message) == "cannot draw the picture")
      continue;
    for (const bool json : {false, true}) {
      for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
      std::vector<std::string> args = argv;
      if (json) args.push_back("--json");
      const Finished f = RunCommand(args, setting);
      EXPECT_EQ(f.code, 1) << f.err;
      EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
      if (json) {
        EXPECT_EQ(json::parse(f.out)["points"].size(), 2u) << f.out;
      } else {
        EXPECT_NE(f.out.find("takeover"), std::string::npos) << f.out;
      }
      std::vector<std::string> made;
      for (const auto& entry : fs::directory_iterator(dir.path()))
        made.push_back(entry.path().filename());
      std::sort(made.begin(), made.end());
      EXPECT_EQ(made, c.made);
    }
  }
}

// A name taken while the series run (a file, a link planted there) deletes no finished
// result: the run's files are kept together under new names beside the ones asked, each
// said, exit 1, and the results printed; the name taken and what it points to are left as
// they are. A folder never holds the files of two runs under one set of names.
TEST(Batch, ANameTakenDuringTheRunKeepsTheRunsFilesBesideIt) {
  struct Case {
    const char* name;
    std::string taken;  // the name that appears
    bool link;          // as a link to a file elsewhere
  };
  const Case cases[] = {{"the per-point file's name, by a file", "p.csv", false},
                        {"the per-run file's name, by a link", "r.csv", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, elsewhere;
    cmd::Command batch({kBatch, "--seed", "5", "--generations", "1000000", "--runs", dir / "r.csv",
                        "--points", dir / "p.csv"});
    // Once the scratch files are made, while the series runs.
    for (int i = 0; i < 1000 && fs::is_empty(dir.path()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (c.link) {
      std::ofstream(elsewhere / "target") << "theirs\n";
      fs::create_symlink(elsewhere / "target", dir / c.taken);
    } else {
      std::ofstream(dir / c.taken) << "theirs\n";
    }
    const Finished f = batch.Wait();
    EXPECT_EQ(f.code, 1) << f.err;
    EXPECT_NE(f.out.find("takeover"), std::string::npos) << "the results are printed";
    for (const char* kept : {"r-1.csv", "p-1.csv"})
      EXPECT_NE(f.err.find(" is kept as '" + (dir / kept) + "'"), std::string::npos)
          << kept << ": " << f.err;
    EXPECT_EQ(Slurp(dir / "r-1.csv").rfind(kRunsHeader, 0), 0u);
    EXPECT_GT(cmd::Lines(Slurp(dir / "r-1.csv")).size(), 2u) << "the rows are kept";
    EXPECT_EQ(cmd::Lines(Slurp(dir / "p-1.csv")).size(), 2u);
    EXPECT_EQ(Slurp(c.link ? elsewhere / "target" : dir / c.taken), "theirs\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename());
    std::vector<std::string> want = {"p-1.csv", "r-1.csv", c.taken};
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << "the asked name that was free is not taken either";
  }
}

// Scratch files that killed runs (kill -9) left are removed by the next run that writes into
// their folder, and said; those of a run still going, and those that another machine's
// processes may have made, are left.
TEST(Batch, ScratchFilesOfKilledRunsAreRemovedByTheNext) {
  TempDir dir;
  const auto scratch = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind(".kirveth-", 0) == 0)
        names.insert(entry.path().filename());
    return names;
  };
  const auto started = [&](const std::vector<std::string>& args, std::size_t files) {
    auto run = std::make_unique<cmd::Command>(args);
    for (int i = 0; i < 1000 && scratch().size() < files; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return run;
  };
  // A run still going, then a sweep killed with its per-run and per-point files under way.
  auto live = started({kBatch, "--runs", dir / "live.csv"}, 1);
  const std::set<std::string> living = scratch();
  auto killed = started(
      {kBatch, "--sites", "200", "300", "--runs", dir / "k.csv", "--points", dir / "kp.csv"}, 3);
  ::kill(killed->pid(), SIGKILL);
  killed->Wait();
  std::set<std::string> left = scratch();
  for (const std::string& name : living) left.erase(name);
  ASSERT_EQ(living.size(), 1u);
  ASSERT_EQ(left.size(), 2u);
  std::ofstream(dir / ".kirveth-99999999-zzzzzz-abcdefgh") << "another machine's\n";
  const Finished next = RunCommand({kBatch, "--generations", "1000", "--runs", dir / "next.csv"});
  EXPECT_EQ(next.code, 0) << next.err;
  EXPECT_NE(next.err.find("kirveth-batch: removed 2 scratch files ("), std::string::npos)
      << next.err;
  EXPECT_NE(next.err.find("that ended processes left in '" + dir.path().string() + "'"),
            std::string::npos)
      << next.err;
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / *living.begin())) << "the running one's is kept";
  EXPECT_TRUE(fs::exists(dir / ".kirveth-99999999-zzzzzz-abcdefgh"));
  EXPECT_TRUE(fs::exists(dir / "next.csv"));
  ::kill(live->pid(), SIGTERM);
  live->Wait();
}

TEST(Batch, AnInterruptedEnsembleLeavesNothingHalfWritten) {
  // SIGINT stops the series and says so; the signals that end it without a word (a dropped
  // ssh session, a closed pipe, a timer) remove the scratch files first. (SIGQUIT, which may
  // leave a core file, is tried by the file policy's own test.)
  for (const int sig : {SIGINT, SIGHUP, SIGPIPE, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    cmd::Command batch({kBatch, "--seed", "1", "--series", "2", "--jobs", "2", "--runs",
                        dir / "r.csv", "--report", dir.path()});
    // Wait for the scratch file, so that the signal comes while the series run.
    for (int i = 0; i < 500 && fs::is_empty(dir.path()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(batch.pid(), sig);
    const Finished f = batch.Wait();
    EXPECT_EQ(f.code, 128 + sig) << f.err;
    if (sig == SIGINT) {
      EXPECT_NE(f.err.find("interrupted"), std::string::npos) << f.err;
    }
    EXPECT_EQ(f.out, "");
    ExpectNothingLeft(dir);
  }
}

// With --runs each job keeps scratch files open: a job count that the open-file limit cannot
// take is refused before anything runs, and a soft limit is raised where the hard one allows.
TEST(Batch, JobsThatTheOpenFileLimitCannotTakeAreRefused) {
  for (const char* limit : {"-n", "-Sn"}) {
    TempDir dir;
    const Finished f = RunCommand(
        {"/bin/sh", "-c", std::string("ulimit ") + limit + " 200 && exec \"$@\"", "sh", kBatch,
         "--jobs", "1024", "--series", "8", "--generations", "1000", "--runs", dir / "r.csv"});
    if (std::string(limit) == "-n") {
      EXPECT_EQ(f.code, 2) << f.err;
      EXPECT_NE(f.err.find("--jobs: 1024 jobs with --runs need"), std::string::npos) << f.err;
      ExpectNothingLeft(dir);
    } else {
      EXPECT_EQ(f.code, 0) << f.err;
      EXPECT_TRUE(fs::exists(dir / "r.csv"));
    }
  }
}

// Under an address-space limit that leaves room for some threads only, the jobs that could be
// started do the work and the timing says how many; it aborted before.
TEST(Batch, JobsThatCannotBeStartedLeaveTheWorkToTheOthers) {
#ifdef KIRVETH_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot work under the address-space limit used here";
#endif
  TempDir dir;
  const Finished f =
      RunCommand({"/bin/sh", "-c", "ulimit -v 200000 && exec \"$@\"", "sh", kBatch, "--jobs", "64",
                  "--series", "64", "--generations", "20000", "--runs", dir / "r.csv"});
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_NE(f.out.find("64 series in"), std::string::npos) << f.out;
  EXPECT_EQ(f.out.find("on 64 jobs"), std::string::npos) << f.out;
  EXPECT_TRUE(fs::exists(dir / "r.csv"));
}

// Under an address-space limit (ulimit -v, in the child alone): a run whose results cannot
// fit is refused at once, exit 2, before any file is made; one whose jobs cannot all fit runs
// on fewer; memory that runs out during the series is said, exit 1, and leaves no file, the
// per-run file's scratch file with the rest. (The third grows the program source's list of
// run starts, some millions of runs of one site, until an allocation fails.)
TEST(Batch, MemoryThatCannotBeHadIsSaidAndLeavesNoFile) {
#ifdef KIRVETH_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot work under the address-space limit used here";
#endif
  const auto limited = [](const char* kb, std::vector<std::string> args) {
    std::vector<std::string> command = {
        "/bin/sh", "-c", std::string("ulimit -v ") + kb + " && exec \"$@\"", "sh", kBatch};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command);
  };
  {
    TempDir dir;
    // A million series and their JSON document: gigabytes.
    const Finished f = limited(
        "300000",
        {"--sites", "1",      "2",        "3",           "4",        "5",          "6",
         "7",       "8",      "9",        "10",          "--series", "100000",     "--generations",
         "1",       "--json", "--points", dir / "p.csv", "--runs",   dir / "r.csv"});
    EXPECT_EQ(f.code, 2) << f.err;
    EXPECT_NE(f.err.find("kirveth-batch: not enough memory for this run: it needs at least"),
              std::string::npos)
        << f.err;
    EXPECT_EQ(f.out, "");
    ExpectNothingLeft(dir);
  }
  {
    // Eight jobs of the draws engine at a million sites each hold some tens of megabytes of
    // draws.
    const Finished f =
        limited("200000", {"--seed", "1", "--sites", "1000000", "--series", "8", "--jobs", "8",
                           "--generations", "20", "--engine", "draws"});
    EXPECT_EQ(f.code, 0) << f.err;
    EXPECT_NE(f.err.find("instead of 8, as many as the memory allows"), std::string::npos) << f.err;
    EXPECT_NE(f.out.find("8 series in"), std::string::npos) << f.out;
  }
  {
    // Some 17 million distinct runs of one site with the program's source (five seconds),
    // more than their list holds, where the map of start states (512 MiB) cannot be had: the
    // runs go uncounted, said, and the series completes. The list grew with the runs, until
    // the memory ran out after the work.
    const Finished f = limited("330000", {"--random", "classic", "--seed", "1", "--sites", "1",
                                          "--generations", "55000000", "--jobs", "1"});
    EXPECT_EQ(f.code, 0) << f.err;
    EXPECT_NE(f.out.find("distinct runs        not counted (no memory for the 512 MiB map of "
                         "start states)"),
              std::string::npos)
        << f.out;
  }
  {
    TempDir dir;
    const Finished f =
        limited("45000", {"--random", "classic", "--seed", "1", "--sites", "1", "--generations",
                          "4000000000", "--jobs", "1", "--runs", dir / "r.csv"});
    EXPECT_EQ(f.code, 1) << f.err;
    EXPECT_NE(f.err.find("not enough memory"), std::string::npos) << f.err;
    EXPECT_EQ(f.out, "");
    ExpectNothingLeft(dir);
  }
}

// The stop flag is read after a bounded amount of work, not a count of generations: with
// ten million sites (a generation of some tens of milliseconds) SIGINT still ends the series
// at once. Read every 65,536 generations it took some twenty seconds; the bound here is
// loose so that a loaded machine cannot fail it.
TEST(Batch, AnInterruptOfLargeGenerationsEndsAtOnce) {
  // The classic source, which takes site counts past the long source's limit.
  cmd::Command batch({kBatch, "--random", "classic", "--seed", "1", "--sites", "10000000",
                      "--generations", "1000000"});
  // Sent once the program catches it, a while into the series: before that the default
  // action would end it with the same exit status.
  ASSERT_TRUE(batch.WaitUntilCatching(SIGINT));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto sent = std::chrono::steady_clock::now();
  ::kill(batch.pid(), SIGINT);
  const Finished f = batch.Wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(f.code, 130) << f.err;
  EXPECT_LT(seconds, 5.0);
}

// SIGINT that the program was started with ignored (a job a script sent to the background)
// stays ignored: the series runs on to its results. SIGTERM still stops it.
TEST(Batch, AnInterruptIgnoredAtTheStartStaysIgnored) {
  cmd::Command batch({"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\"", kBatch, "--seed", "1",
                      "--generations", "2000000"});
  ASSERT_TRUE(batch.WaitUntilCatching(SIGTERM));
  ::kill(batch.pid(), SIGINT);
  const Finished f = batch.Wait();
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.err.find("interrupted"), std::string::npos) << f.err;
  EXPECT_NE(f.out.find("takeover"), std::string::npos) << f.out;
}

// An interrupt while the results go to a reader that does not read (standard output a pipe
// whose only reader is the program's own idle descriptor) ends the program at once.
TEST(Batch, AnInterruptWhileTheResultsAreWrittenEndsAtOnce) {
  TempDir dir;
  const std::string fifo = dir / "out";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> args = {"/bin/sh",
                                   "-c",
                                   "exec 3<>\"$0\" && exec \"$@\" >\"$0\"",
                                   fifo,
                                   kBatch,
                                   "--seed",
                                   "1",
                                   "--generations",
                                   "2000",
                                   "--json",
                                   "--points",
                                   dir / "p.csv",
                                   "--sites"};
  for (int sites = 1; sites <= 60; ++sites) args.push_back(std::to_string(sites));
  cmd::Command batch(args);
  // The per-point file is complete before the results are printed.
  for (int i = 0; i < 1000 && !fs::exists(dir / "p.csv"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(dir / "p.csv"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sent = std::chrono::steady_clock::now();
  ::kill(batch.pid(), SIGINT);
  const Finished f = batch.Wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(f.code, 130) << f.err;
  EXPECT_NE(f.err.find("interrupted; the results are cut short"), std::string::npos) << f.err;
  EXPECT_LT(seconds, 5.0);
}

// With fixed seeds, the simulated takeover proportion's 95% interval holds the branching
// process's value. About five seconds of CPU in all.
TEST(Batch, SimulatedProportionAgreesWithTheBranchingProcess) {
  struct Set {
    const char* sites;
    const char* deviations;
    const char* generations;
  };
  for (const Set& set : {Set{"200", "2,4", "500000"}, Set{"100", "10,20", "250000"}}) {
    const Finished f =
        Batch({"--seed", "1000", "--series", "4", "--jobs", "4", "--sites", set.sites,
               "--deviations", set.deviations, "--generations", set.generations, "--json"});
    ASSERT_EQ(f.code, 0) << f.err;
    const json doc = json::parse(f.out);
    const double theory = doc["theory"]["branching"]["takeover"];
    const double low = doc["ensemble"]["wilson95"][0], high = doc["ensemble"]["wilson95"][1];
    EXPECT_GT(doc["ensemble"]["takeovers"].get<long long>(), 1000) << set.deviations;
    EXPECT_LE(low, theory) << set.deviations;
    EXPECT_GE(high, theory) << set.deviations;
    EXPECT_LT(high - low, 0.02) << "an interval this wide would show nothing";
  }
}

}  // namespace
}  // namespace kirveth
