// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth's command line as parsed: the values each option gives, and what it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "control/options.h"

namespace kirveth {
namespace {

// Feeds argument lists to ParseProgramOptions and compares the options, the exit code and the text
// on both streams. Parse gathers these into an Outcome, with string streams in place of the real
// ones. A parse that succeeds holds options and prints nothing; one that ends the program holds no
// options, only an exit code, 0 for help and version and 2 for errors. The last test goes on to
// ApplyToEnvironment, which passes the options on as environment variables.
struct Outcome {
  ParsedProgramOptions parsed;
  std::string out, err;
};

Outcome Parse(std::vector<std::string> args) {
  // The program's name goes in as argv[0]. It must be inserted before the pointers are taken,
  // because inserting moves the strings.
  args.insert(args.begin(), "kirveth");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Outcome o;
  o.parsed = ParseProgramOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

TEST(ProgramOptions, EachOptionAloneSetsItsValueOnly) {
  struct Case {
    std::vector<std::string> args;
    // A function that edits a default ProgramOptions, so that the fields it leaves alone are
    // compared too and an option that sets a second value is noticed.
    void (*want)(ProgramOptions&);  // the defaults changed as the option should
  };
  // The screen is kept as typed, with its capital X or leading zeros. The seeds 0 and 4294967295
  // are the two ends of the accepted range.
  const Case cases[] = {
      {{}, [](ProgramOptions&) {}},
      {{"--headless"}, [](ProgramOptions& o) { o.headless = true; }},
      {{"--screen", "1024x768"}, [](ProgramOptions& o) { o.screen = "1024x768"; }},
      {{"--screen=1024X768"}, [](ProgramOptions& o) { o.screen = "1024X768"; }},
      {{"--screen", "00000000640x480"}, [](ProgramOptions& o) { o.screen = "00000000640x480"; }},
      {{"--snapshots", "shots"}, [](ProgramOptions& o) { o.snapshots = "shots"; }},
      {{"--seed", "0"}, [](ProgramOptions& o) { o.seed = 0u; }},
      {{"--seed=4294967295"}, [](ProgramOptions& o) { o.seed = 4294967295u; }},
      {{"--runs", "runs.csv"}, [](ProgramOptions& o) { o.runs_csv = "runs.csv"; }},
  };
  for (const Case& c : cases) {
    const Outcome o = Parse(c.args);
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    // Fatal, because the next line dereferences the options.
    ASSERT_TRUE(o.parsed.options) << name << ": " << o.err;
    const ProgramOptions& got = *o.parsed.options;
    ProgramOptions want;
    c.want(want);
    EXPECT_EQ(got.headless, want.headless) << name;
    EXPECT_EQ(got.screen, want.screen) << name;
    EXPECT_EQ(got.snapshots, want.snapshots) << name;
    EXPECT_EQ(got.seed, want.seed) << name;
    EXPECT_EQ(got.runs_csv, want.runs_csv) << name;
    EXPECT_EQ(o.out + o.err, "") << name;
  }
}

TEST(ProgramOptions, BadOptionsAreNamedWithExitCode2) {
  struct Case {
    std::vector<std::string> args;
    // Text that must occur somewhere in the error: just the argument at fault, or part of the
    // reason as well.
    const char* names;
  };
  // Several values lie one step outside a limit: 32768 is one above the largest side, 4294967296
  // one above the largest seed and -1 one below the smallest. Signs, blanks and hexadecimal are
  // refused even where the number itself would fit.
  const Case cases[] = {
      {{"--screen", "1024"}, "--screen"},
      {{"--screen", "0x480"}, "--screen"},
      {{"--screen", "640x32768"}, "--screen: '640x32768' is outside the displays from 640x480"},
      {{"--screen", "1x1"}, "--screen: '1x1' is outside the displays from 640x480 to 32767x32767"},
      {{"--screen", "640x480x8"}, "--screen: '640x480x8' is not WIDTHxHEIGHT"},
      {{"--screen", "+640x480"}, "--screen"},
      {{"--screen", ""}, "--screen"},
      {{"--screen"}, "--screen"},
      {{"--snapshots", ""}, "--snapshots"},
      {{"--seed", "-1"}, "--seed"},
      {{"--seed", "4294967296"}, "--seed"},
      {{"--seed", "0x10"}, "--seed"},
      {{"--seed", " 7"}, "--seed"},
      {{"--seed"}, "--seed"},
      {{"--runs", ""}, "--runs"},
      // "--name=" takes no value from the argument after it.
      {{"--runs=", "--seed=5"}, "--runs: no value after '='"},
      {{"--screen=", "640x480"}, "--screen: no value after '='"},
      // An option name after an option that takes a value is not that value.
      {{"--runs", "--screen"}, "--runs: no value given; '--screen' after it is an option"},
      {{"--runs", "--headless"}, "--runs: no value given; '--headless' after it is an option"},
      {{"--seed", "--runs=r.csv"}, "--seed: no value given; '--runs=r.csv' after it"},
      {{"--snapshots", "--"}, "--snapshots: no value given; '--' after it"},
      {{"--headless=maybe"}, "--headless"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"stray"}, "stray"},
  };
  for (const Case& c : cases) {
    const Outcome o = Parse(c.args);
    EXPECT_FALSE(o.parsed.options) << c.args[0];
    EXPECT_EQ(o.parsed.exit_code, 2) << c.args[0];
    EXPECT_EQ(o.out, "") << c.args[0];
    // rfind with position 0 matches at the start only, so the message has to begin with the
    // program's name.
    EXPECT_EQ(o.err.rfind("kirveth: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.names), std::string::npos) << o.err;
  }
}

TEST(ProgramOptions, HelpAndVersionEndWithExitCode0) {
  const Outcome help = Parse({"--help"});
  EXPECT_FALSE(help.parsed.options);
  EXPECT_EQ(help.parsed.exit_code, 0);
  for (const char* named : {"--headless", "--screen", "--snapshots", "--seed", "--runs",
                            "--version", "KIRVETH_HEADLESS", "KIRVETH_SCREEN", "KIRVETH_SNAPSHOTS"})
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  const Outcome version = Parse({"--version"});
  EXPECT_FALSE(version.parsed.options);
  EXPECT_EQ(version.parsed.exit_code, 0);
  // Here a blank follows the name, where error messages have a colon.
  EXPECT_EQ(version.out.rfind("kirveth ", 0), 0u) << version.out;
}

TEST(ProgramOptions, AnOptionWinsOverItsVariableAndLeavesTheOthers) {
  ::setenv("KIRVETH_HEADLESS", "0", 1);
  ::setenv("KIRVETH_SCREEN", "800x600", 1);
  ::setenv("KIRVETH_SNAPSHOTS", "from-variable", 1);
  // Only the snapshots option is not given, so its variable must keep the value set above, while
  // the other two are overwritten.
  ProgramOptions given;
  given.headless = true;
  given.screen = "1024x768";
  ApplyToEnvironment(given);
  EXPECT_STREQ(std::getenv("KIRVETH_HEADLESS"), "1");
  EXPECT_STREQ(std::getenv("KIRVETH_SCREEN"), "1024x768");
  EXPECT_STREQ(std::getenv("KIRVETH_SNAPSHOTS"), "from-variable");
  // Starts again from the defaults, so that only snapshots is given in the second call.
  given = ProgramOptions{};
  given.snapshots = "from-option";
  ApplyToEnvironment(given);
  // Still 1 from the first call: an option that is not given writes nothing, not even a 0 for
  // headless.
  EXPECT_STREQ(std::getenv("KIRVETH_HEADLESS"), "1");
  EXPECT_STREQ(std::getenv("KIRVETH_SNAPSHOTS"), "from-option");
  // The environment belongs to the process, so the variables are removed for the tests that run
  // after this one.
  for (const char* name : {"KIRVETH_HEADLESS", "KIRVETH_SCREEN", "KIRVETH_SNAPSHOTS"})
    ::unsetenv(name);
}

}  // namespace
}  // namespace kirveth
