// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's default series, headless: five million generations with no pause, the
// one long series of the program's tests (seconds).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/report.h"

namespace e2e {
namespace {

TEST(Program, TheDefaultSeries) {
  TempDir work;
  // Five million generations with no pause: the one long series of the suite.
  const ProgramRun run = RunProgram(work.path(), "\n\n0\n\n\n");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(FileNames(work.path()), std::vector<std::string>{"1000"});
  const std::string report = ReadFile(work.path() / "1000");
  const ReportCounts c = CheckReport(report, "1000", 5000000);
  EXPECT_GT(c.takeovers, 1);
  EXPECT_NE(report.find("\r\n number of nesting sites  =  200\r\n"), std::string::npos);
  long rate = -1;
  const std::size_t at = run.out.find(" rate in organisms per second  =  ");
  ASSERT_NE(at, std::string::npos);
  std::sscanf(run.out.c_str() + at, " rate in organisms per second  =  %ldk", &rate);
  RecordProperty("rate_k", static_cast<int>(rate));
  std::printf("default series, headless: rate %ldk organisms per second\n", rate);
}

}  // namespace
}  // namespace e2e
