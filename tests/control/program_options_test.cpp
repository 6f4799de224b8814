// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth's options through the program as a user runs it: headless series with the
// options alone and beside their variables, bad options refused before anything is opened
// or written, a fixed seed against kirveth-batch, and the per-run rows against the report.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "batch/command.h"
#include "common/csv.h"
#include "common/sanitized.h"
#include "e2e/report.h"
#include "reporting/runs.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;
using cmd::Finished;
using cmd::RunCommand;
using cmd::Slurp;
using cmd::TempDir;
using cmd::WithoutClock;

const std::string kProgram = KIRVETH_PROGRAM;
const std::string kBatch = KIRVETH_BATCH;

// A short series (201: 200 sites, 20,000 generations), Return at the curve and the summary.
const std::string kShortSeries = "201\n\n0\n\n\n";

Finished Program(std::vector<std::string> args, const std::string& workdir,
                 const std::string& input, std::vector<std::string> env = {}) {
  args.insert(args.begin(), kProgram);
  // No display, so that no window can open whatever the test's own environment has.
  env.insert(env.begin(), "DISPLAY=");
  env.insert(env.begin(), "WAYLAND_DISPLAY=");
  return RunCommand(args, {workdir, input, env});
}

std::vector<std::string> Names(const fs::path& dir) { return EntryNames(dir); }

// Width and height from a PNG file's header; 0 x 0 when it is not one.
std::pair<int, int> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(ProgramCommandLine, OptionsAloneAndBesideTheirVariables) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* shots;  // the folder that must hold the snapshots ("" for none)
    int width, height;  // of the client area, from the first snapshot
  };
  // Headless by the variable unless the case says otherwise; the client area follows the
  // display that KIRVETH_SCREEN or --screen gives (640x480 when neither does).
  const Case cases[] = {
      {"headless alone", {"--headless", "--snapshots", "a"}, {"KIRVETH_HEADLESS="}, "a", 602, 400},
      {"headless over its variable",
       {"--headless", "--snapshots", "a"},
       {"KIRVETH_HEADLESS=0"},
       "a",
       602,
       400},
      {"screen alone",
       {"--screen", "1024x768", "--snapshots", "a"},
       {"KIRVETH_HEADLESS=1"},
       "a",
       1002,
       600},
      {"screen over its variable",
       {"--screen", "1024x768", "--snapshots", "a"},
       {"KIRVETH_HEADLESS=1", "KIRVETH_SCREEN=800x600"},
       "a",
       1002,
       600},
      {"screen's variable alone",
       {"--snapshots", "a"},
       {"KIRVETH_HEADLESS=1", "KIRVETH_SCREEN=800x600"},
       "a",
       782,
       480},
      {"snapshots over their variable",
       {"--headless", "--snapshots", "a"},
       {"KIRVETH_SNAPSHOTS=b"},
       "a",
       602,
       400},
      {"snapshots' variable alone", {"--headless"}, {"KIRVETH_SNAPSHOTS=b"}, "b", 602, 400},
      {"no snapshots", {"--headless"}, {}, "", 0, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Finished f = Program(c.args, dir.path(), kShortSeries, c.env);
    ASSERT_EQ(f.code, 0) << c.name << ": " << f.err;
    EXPECT_EQ(cmd::ProgramsOwnErrors(f.err), "") << c.name;
    EXPECT_NE(f.out.find("Type return to quit."), std::string::npos) << c.name;
    std::vector<std::string> want = {"1000"};
    for (const char* folder : {"a", "b"})
      if (std::string(c.shots) == folder) want.push_back(folder);
    EXPECT_EQ(Names(dir.path()), want) << c.name;
    if (*c.shots) {
      const std::vector<std::string> shots = Names(dir / c.shots);
      ASSERT_FALSE(shots.empty()) << c.name;
      EXPECT_EQ(shots[0], "0001.png") << c.name;
      EXPECT_EQ(PngSize(Slurp(dir / c.shots + "/0001.png")), std::make_pair(c.width, c.height))
          << c.name;
    }
  }
}

TEST(ProgramCommandLine, BadOptionsEndWithCode2BeforeAnythingIsOpenedOrWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* names;  // what the message must name
  };
  const Case cases[] = {
      {{"--screen", "1024by768", "--snapshots", "shots", "--runs", "r.csv"}, "--screen"},
      {{"--screen", "0x0", "--runs", "r.csv"}, "--screen"},
      {{"--snapshots", "", "--runs", "r.csv"}, "--snapshots"},
      {{"--seed", "4294967296", "--snapshots", "shots", "--runs", "r.csv"}, "--seed"},
      {{"--seed", "seven", "--snapshots", "shots"}, "--seed"},
      {{"--runs", "taken.csv", "--snapshots", "shots"}, "--runs"},
      {{"--runs", "missing/r.csv", "--snapshots", "shots"}, "--runs"},
      {{"--runs", "", "--snapshots", "shots"}, "--runs"},
      {{"--frobnicate", "--snapshots", "shots", "--runs", "r.csv"}, "--frobnicate"},
      {{"stray", "--snapshots", "shots", "--runs", "r.csv"}, "stray"},
      // The name the analysis file would take: refused at the start, not lost at the end.
      {{"--runs", "1000"}, "--runs: '1000' is a name that the analysis files take"},
      {{"--runs", "./1001"}, "--runs: './1001' is a name that the analysis files take"},
      // An option of one value given twice, in the program's words, not CLI11's.
      {{"--seed", "5", "--seed", "6", "--snapshots", "shots"},
       "kirveth: --seed: given 2 times; it takes one value\n"},
      {{"--runs", "a.csv", "--snapshots", "shots", "--runs=b.csv"}, "--runs: given 2 times"},
      {{"--random", "mt19937", "--snapshots", "shots", "--runs", "r.csv"},
       "kirveth: --random: expected one of classic, xoshiro, got 'mt19937'"},
      {{"--engine", "fast", "--random", "xoshiro", "--runs", "r.csv"},
       "kirveth: --engine: expected one of draws, counts, auto, got 'fast'"},
      {{"--engine", "counts", "--snapshots", "shots", "--runs", "r.csv"},
       "kirveth: --engine counts: only with --random xoshiro"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::ofstream(dir / "taken.csv") << "earlier rows\n";
    // Headless by the variable: a program that started would print its introduction.
    const Finished f = Program(c.args, dir.path(), kShortSeries, {"KIRVETH_HEADLESS=1"});
    EXPECT_EQ(f.code, 2) << c.args[0] << ": " << f.err;
    EXPECT_EQ(f.out, "") << c.args[0];
    EXPECT_NE(f.err.find(c.names), std::string::npos) << f.err;
    EXPECT_EQ(f.err.find("BGIWIN"), std::string::npos) << f.err;
    EXPECT_EQ(f.err.find("required but received"), std::string::npos) << f.err;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"taken.csv"}) << c.args[0];
    EXPECT_EQ(Slurp(dir / "taken.csv"), "earlier rows\n");
  }
}

TEST(ProgramCommandLine, AHelpOrVersionThatCannotBeWrittenFails) {
  for (const char* asked : {"--help", "--version"}) {
    const Finished lost =
        RunCommand({"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh", kProgram, asked});
    EXPECT_EQ(lost.code, 1) << asked;
    EXPECT_NE(lost.err.find("kirveth: cannot write to standard output"), std::string::npos)
        << asked << ": " << lost.err;
  }
}

struct Row {
  std::string outcome;
  long run = 0, generations = 0, first = 0;
};

// The rows of kirveth's per-run file, which has the header of kirveth-batch's.
std::vector<Row> ReadRows(const std::string& csv, unsigned long seed) {
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), kirveth::kRunsHeader);
  std::vector<Row> rows;
  const Csv table(csv);
  for (const Csv::Row& r : table.rows()) {
    EXPECT_EQ(r["seed"], std::to_string(seed)) << r.line();
    rows.push_back({r["outcome"], std::stol(r["run"]), std::stol(r["generations"]),
                    std::stol(r["first_generation"])});
  }
  return rows;
}

// The rows of a finished series, numbered from 1, each starting where the last ended,
// counted by outcome as the analysis file counts the runs.
void ExpectRowsAgreeWithReport(const std::vector<Row>& rows, const std::string& report) {
  const e2e::ReportCounts c = e2e::ReadCounts(e2e::SplitCrLf(report).lines);
  std::map<std::string, long> outcomes;
  long next_first = 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].run, static_cast<long>(i + 1));
    EXPECT_EQ(rows[i].first, next_first) << "run " << rows[i].run;
    next_first += rows[i].generations;
    ++outcomes[rows[i].outcome];
  }
  EXPECT_EQ(static_cast<long>(rows.size()), c.runs);
  EXPECT_EQ(next_first - 1, c.generations);
  EXPECT_EQ(outcomes["takeover"], c.takeovers);
  EXPECT_EQ(outcomes["dieout"], c.dieouts);
  EXPECT_EQ(outcomes["crash"], c.crashes);
  EXPECT_EQ(outcomes["in_progress"], c.in_progress);
}

TEST(ProgramCommandLine, AFixedSeedGivesKirvethBatchsSeriesAndRows) {
  struct Case {
    const char* name;
    const char* input;  // the replies; with a restart at the curve in one of them
    const char* seed;
    const char* sites;
    const char* deviations;
    const char* random;           // the program's --random, given to kirveth-batch too
    const char* engine = "auto";  // and its --engine
  };
  const Case cases[] = {
      {"default fitnesses", "201\n\n0\n\n\n", "777", "200", "2,4", "classic"},
      {"after a restart", "501\n1 1\n0\nr\n-301\n5 10\n0\n\n\n", "4000000000", "300", "5,10",
       "classic"},
      // The long source: the program's series of seed S is stream (S, 0), the first series
      // of kirveth-batch --seed S, with the counts engine from 200 sites and with draws.
      {"long source", "201\n\n0\n\n\n", "777", "200", "2,4", "xoshiro"},
      {"long source, draws", "201\n\n0\n\n\n", "777", "200", "2,4", "xoshiro", "draws"},
  };
  for (const Case& c : cases) {
    TempDir program_dir, batch_dir;
    const Finished program = Program({"--headless", "--seed", c.seed, "--runs", "runs.csv",
                                      "--random", c.random, "--engine", c.engine},
                                     program_dir.path(), c.input);
    ASSERT_EQ(program.code, 0) << c.name << ": " << program.err;
    EXPECT_EQ(Names(program_dir.path()), (std::vector<std::string>{"1000", "runs.csv"}));
    const std::string report = Slurp(program_dir / "1000");
    EXPECT_NE(report.find(std::string(" random number seed  =  ") + c.seed + " "),
              std::string::npos)
        << c.name;

    const Finished batch =
        RunCommand({kBatch, "--seed", c.seed, "--sites", c.sites, "--deviations", c.deviations,
                    "--generations", "20000", "--report", batch_dir.path(), "--runs",
                    batch_dir / "runs.csv", "--random", c.random, "--engine", c.engine});
    ASSERT_EQ(batch.code, 0) << c.name << ": " << batch.err;
    EXPECT_EQ(WithoutClock(report), WithoutClock(Slurp(batch_dir / "1000"))) << c.name;
    const std::string rows = Slurp(program_dir / "runs.csv");
    EXPECT_EQ(rows, Slurp(batch_dir / "runs.csv")) << c.name;
    ExpectRowsAgreeWithReport(ReadRows(rows, std::stoul(c.seed)), report);
  }
}

TEST(ProgramCommandLine, AnInterruptedSeriesLeavesNoPerRunFile) {
  TempDir dir;
  // The default series (5,000,000 generations) takes seconds: the signal comes meanwhile.
  cmd::Command program({kProgram, "--headless", "--runs", "r.csv"},
                       {dir.path(), std::string("\n\n0\n\n\n"), {}});
  // The scratch file is made before the series starts.
  for (int i = 0; i < 500 && Names(dir.path()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Names(dir.path()).size(), 1u);
  EXPECT_EQ(Names(dir.path())[0].rfind(".kirveth-", 0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(program.pid(), SIGTERM);
  const Finished f = program.Wait();
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.out.find("Type return to quit."), std::string::npos) << "the series completed";
  EXPECT_EQ(f.err, "kirveth: --runs: the series did not complete; 'r.csv' was not written\n");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});
}

// Memory that runs out during the series (a million sites, with the long source and the draws
// engine, which holds a generation's draws, under a small address-space limit) is said, exit 1, and
// leaves no file; it aborted, and left the per-run file's scratch file.
TEST(ProgramCommandLine, MemoryThatRunsOutIsSaidAndLeavesNoFile) {
#ifdef KIRVETH_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot work under the address-space limit used here";
#endif
  TempDir dir;
  const Finished f =
      RunCommand({"/bin/sh", "-c", "ulimit -v 60000 && exec \"$@\"", "sh", kProgram, "--headless",
                  "--random", "xoshiro", "--engine", "draws", "--runs", "r.csv"},
                 {dir.path(), std::string("1000001\n\n0\n\n\n"), {}});
  EXPECT_EQ(f.code, 1) << f.err;
  EXPECT_EQ(f.err, "kirveth: not enough memory for the series\n");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});
}

// A scratch file that a killed run (kill -9) left is removed by the next run in the folder,
// and said.
TEST(ProgramCommandLine, AScratchFileThatAKilledRunLeftIsRemovedAndSaid) {
  TempDir dir;
  cmd::Command killed({kProgram, "--headless", "--runs", "r.csv"},
                      {dir.path(), std::string("\n\n0\n\n\n"), {}});
  for (int i = 0; i < 500 && Names(dir.path()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(killed.pid(), SIGKILL);
  killed.Wait();
  ASSERT_EQ(Names(dir.path()).size(), 1u);
  const Finished next = Program({"--headless", "--runs", "s.csv"}, dir.path(), kShortSeries);
  EXPECT_EQ(next.code, 0) << next.err;
  EXPECT_NE(next.err.find("kirveth: removed 1 scratch file ("), std::string::npos) << next.err;
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"1000", "s.csv"}));
}

// Signals that end the program without its own handler remove the scratch file first: a
// transcript piped into a reader that stops early (SIGPIPE), a dropped session (SIGHUP).
TEST(ProgramCommandLine, SignalsThatEndTheProgramLeaveNoScratchFile) {
  TempDir dir;
  const Finished piped = RunCommand(
      {"/bin/sh", "-c",
       "printf '\\n\\n0\\n\\n\\n' | DISPLAY= WAYLAND_DISPLAY= \"$0\" --headless --runs r.csv "
       "| head -c 10 > /dev/null",
       kProgram},
      {dir.path(), std::nullopt, {}});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{}) << piped.err;

  cmd::Command program({kProgram, "--headless", "--runs", "r.csv"},
                       {dir.path(), std::string("\n\n0\n\n\n"), {"DISPLAY=", "WAYLAND_DISPLAY="}});
  for (int i = 0; i < 500 && Names(dir.path()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Names(dir.path()).size(), 1u);
  ::kill(program.pid(), SIGHUP);
  const Finished hung_up = program.Wait();
  EXPECT_EQ(hung_up.code, 128 + SIGHUP) << hung_up.err;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});
}

TEST(ProgramCommandLine, WithoutADisplayOnlyTheProgramsOwnMessageAppears) {
  TempDir dir;
  // Outside a desktop session: no X display, no Wayland display, no runtime directory.
  const Finished f = Program({}, dir.path(), "", {"XDG_RUNTIME_DIR=", "KIRVETH_HEADLESS="});
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.out, "");
  const std::vector<std::string> lines = cmd::Lines(f.err);
  ASSERT_EQ(lines.size(), 2u) << f.err;
  EXPECT_EQ(lines[0].rfind("BGIWIN Error: The graphics window could not be opened: no display", 0),
            0u)
      << f.err;
  EXPECT_EQ(lines[1].rfind("To run without a window, set KIRVETH_HEADLESS=1", 0), 0u) << f.err;
}

}  // namespace
}  // namespace kirveth
