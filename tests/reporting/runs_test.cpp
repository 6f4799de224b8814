// SPDX-License-Identifier: GPL-3.0-or-later
// The per-run file: named only when complete, never over a file, no scratch file left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "batch/command.h"
#include "reporting/runs.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;
using cmd::Slurp;
using cmd::TempDir;

std::vector<std::string> Names(const fs::path& dir) { return EntryNames(dir); }

TEST(RunsFile, IsNamedOnlyWhenCompleteAndNeverReplacesAFile) {
  TempDir dir;
  {
    RunsFile runs;
    ASSERT_EQ(runs.Open(dir / "r.csv"), std::nullopt);
    WriteRunRow(runs.file(), {7, 1, RunEnd::Dieout, 3, 1, 2, RandomSource::Classic, 0, 7});
    WriteRunRow(runs.file(), {7, 2, RunEnd::InProgress, 5, 4, 9, RandomSource::Xoshiro,
                              StreamNumber(7, 1), 12, Engine::Counts});
    EXPECT_EQ(Names(dir.path()).size(), 1u) << "only the scratch file while the rows are written";
    EXPECT_NE(Names(dir.path())[0], "r.csv");
    EXPECT_EQ(runs.Finish(), std::nullopt);
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"r.csv"});
  EXPECT_EQ(Slurp(dir / "r.csv"), std::string(kRunsHeader) +
                                      "7,1,dieout,3,1,2,classic,,7,draws\n"
                                      "7,2,in_progress,5,4,9,xoshiro,30064771073,12,counts\n");

  // A file that exists, or appears before the rows are complete, is kept as it is, and the
  // rows beside it.
  RunsFile again;
  const auto refused = again.Open(dir / "r.csv");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->rfind("--runs: ", 0), 0u) << *refused;
  {
    RunsFile late;
    ASSERT_EQ(late.Open(dir / "late.csv"), std::nullopt);
    std::ofstream(dir / "late.csv") << "someone else's\n";
    const auto error = late.Finish();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("appeared meanwhile"), std::string::npos) << *error;
  }
  {
    RunsFile dropped;  // a series that does not complete
    ASSERT_EQ(dropped.Open(dir / "dropped.csv"), std::nullopt);
  }
  EXPECT_EQ(Slurp(dir / "late.csv"), "someone else's\n");
  EXPECT_EQ(Slurp(dir / "late-1.csv"), kRunsHeader) << "the finished rows are kept beside it";
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"late-1.csv", "late.csv", "r.csv"}));
}

}  // namespace
}  // namespace kirveth
