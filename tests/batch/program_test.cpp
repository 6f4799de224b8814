// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch beside the program: the program, headless, with given replies and the seed
// its clock gave; kirveth-batch with that seed and the same parameters; the same report.
#include <gtest/gtest.h>

#include "batch/command.h"
#include "vectors/reference.h"

namespace kirveth {
namespace {

using cmd::Finished;
using cmd::RunCommand;
using cmd::Slurp;
using cmd::TempDir;
using cmd::WithoutClock;

struct Case {
  const char* name;
  const char* sites_reply;  // typed at the program's prompt
  const char* deviations_reply;
  const char* sites;  // the same series for kirveth-batch
  const char* deviations;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BesideTheProgram : public ::testing::TestWithParam<Case> {};

TEST_P(BesideTheProgram, GivesTheSameReport) {
  const Case& c = GetParam();
  TempDir program_dir, batch_dir;
  // Replies: sites, deviations, delay 0; Return to go on after the reference curve and to
  // end after the summary.
  const std::string input = std::string(c.sites_reply) + "\n" + c.deviations_reply + "\n0\n\n\n";
  const Finished program =
      RunCommand({KIRVETH_PROGRAM}, {program_dir.path(), input, {"KIRVETH_HEADLESS=1"}});
  ASSERT_EQ(program.code, 0) << program.err;
  const std::string report = Slurp(program_dir / "1000");
  const std::string key = " random number seed  =  ";
  const auto at = report.find(key);
  ASSERT_NE(at, std::string::npos) << "no analysis file from the program";
  const std::string seed =
      report.substr(at + key.size(), report.find(' ', at + key.size()) - at - key.size());

  const Finished batch =
      RunCommand({KIRVETH_BATCH, "--seed", seed, "--sites", c.sites, "--deviations", c.deviations,
                  "--generations", "20000", "--report", batch_dir.path(), "--random", "classic"});
  ASSERT_EQ(batch.code, 0) << batch.err;
  const std::string batch_report = Slurp(batch_dir / "1000");
  ASSERT_EQ(reference::ResultLines(report).size(), reference::ResultLines(batch_report).size());
  ASSERT_GE(reference::ResultLines(report).size(), 5u);
  EXPECT_EQ(reference::ResultLines(batch_report), reference::ResultLines(report));
  EXPECT_EQ(WithoutClock(batch_report), WithoutClock(report));
}

INSTANTIATE_TEST_SUITE_P(Headless, BesideTheProgram,
                         ::testing::Values(Case{"DefaultFitnesses", "201", "2 4", "200", "2,4"},
                                           Case{"ThreeHundredSites", "-301", "5 10", "300", "5,10"},
                                           Case{"OneSite", "1", "0 0", "1", "0,0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An unknown KIRVETH_REPRODUCTION is said on standard error by both front ends, naming the
// value and the accepted ones, and the series runs on the default path all the same.
TEST(BothFrontEnds, SayAnUnknownReproductionAndRunTheDefault) {
  TempDir program_dir, batch_dir;
  const std::vector<std::string> env = {"KIRVETH_HEADLESS=1", "KIRVETH_REPRODUCTION=fast"};
  const Finished program =
      RunCommand({KIRVETH_PROGRAM}, {program_dir.path(), "201\n\n0\n\n\n", env});
  ASSERT_EQ(program.code, 0) << program.err;
  const std::string said =
      "KIRVETH_REPRODUCTION=fast is not known (accepted: scalar, avx2); "
      "using the default\n";
  EXPECT_EQ(cmd::ProgramsOwnErrors(program.err), "kirveth: " + said);
  const std::string report = Slurp(program_dir / "1000");
  const std::string key = " random number seed  =  ";
  const auto at = report.find(key);
  ASSERT_NE(at, std::string::npos) << "no analysis file from the program";
  const std::string seed =
      report.substr(at + key.size(), report.find(' ', at + key.size()) - at - key.size());

  const Finished batch = RunCommand({KIRVETH_BATCH, "--seed", seed, "--generations", "20000",
                                     "--report", batch_dir.path(), "--random", "classic"},
                                    {"", std::nullopt, env});
  ASSERT_EQ(batch.code, 0) << batch.err;
  EXPECT_EQ(batch.err, "kirveth-batch: " + said);
  EXPECT_EQ(WithoutClock(Slurp(batch_dir / "1000")), WithoutClock(report));
}

}  // namespace
}  // namespace kirveth
