// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a series' runs, as the per-run file and a listener get them.
#include "reporting/runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "control/replies.h"

namespace kirveth {
namespace {

// A series with its family tables, ready for its first run.
std::unique_ptr<Series> Ready(const char* sites, const char* deviations, u32 seed) {
  auto s = std::make_unique<Series>();
  GetParameterValues({sites, deviations, "0"}, *s, *s);
  StartSeries(*s, seed);
  return s;
}

// Counts the ends that the loop marks, to compare with the rows.
struct MarkCounter : NullSink {
  int marks[3] = {};
  void mark_run_end(RunEnd end) { ++marks[static_cast<int>(end)]; }
};

TEST(RunRows, OneRowPerRunThatAddsUpToTheSeries) {
  // Tiny colonies crash; 201 sites give 20,000 generations with every outcome but crashes.
  for (const char* sites : {"3", "201"}) {
    auto s = Ready(sites, "2 4", 4242);
    MarkCounter sink;
    std::vector<RunRow> rows;
    ASSERT_TRUE(RunSeriesReporting(*s, sink, [&](const RunRow& r) { rows.push_back(r); }));

    ASSERT_EQ(rows.size(), static_cast<std::size_t>(s->runs)) << sites;
    int ends[4] = {};
    u32 next_first = 1;
    u64 takeover_time = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const RunRow& r = rows[i];
      EXPECT_EQ(r.seed, 4242u);
      EXPECT_EQ(r.run, static_cast<i32>(i + 1));
      EXPECT_EQ(r.first, next_first) << "run " << r.run;
      next_first = r.first + r.generations;
      ++ends[static_cast<int>(r.end)];
      if (r.end == RunEnd::Takeover) {
        takeover_time += r.generations;
        // The last generation of a takeover holds only A1 genes, at least two of them.
        EXPECT_GE(r.max_A1, 2u);
      }
      // A1 lost at the first reproduction: its only count was the introduced gene.
      if (r.end == RunEnd::Dieout && r.generations == 2) {
        EXPECT_EQ(r.max_A1, 1u);
      }
    }
    EXPECT_EQ(next_first, s->ma) << sites;  // the rows cover every generation of the budget
    EXPECT_EQ(ends[0], s->A2Ext);
    EXPECT_EQ(ends[1], s->A1Ext);
    EXPECT_EQ(ends[2], s->crashes);
    EXPECT_EQ(static_cast<u32>(ends[3]), s->RunInProg);
    EXPECT_EQ(takeover_time, static_cast<u64>(s->sum_m));
    // The inner sink saw every end mark, as without the rows.
    for (int e = 0; e < 3; ++e) EXPECT_EQ(sink.marks[e], ends[e]) << sites << " " << e;
  }
}

TEST(RunRows, TheFileGetsTheSameRowsAsAListener) {
  auto a = Ready("201", "5 10", 99);
  auto b = Ready("201", "5 10", 99);
  NullSink sink;
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  ASSERT_TRUE(RunSeriesWithRows(*a, sink, file));
  std::fclose(file);

  // The listener's rows, written by the one row writer.
  char* heard = nullptr;
  std::size_t heard_size = 0;
  std::FILE* rows = open_memstream(&heard, &heard_size);
  std::size_t runs = 0;
  ASSERT_TRUE(RunSeriesReporting(*b, sink, [&](const RunRow& r) {
    WriteRunRow(rows, r);
    ++runs;
  }));
  std::fclose(rows);
  EXPECT_EQ(std::string(text, size), std::string(heard, heard_size));
  EXPECT_EQ(runs, static_cast<std::size_t>(b->runs));
  EXPECT_GT(runs, 1u);
  EXPECT_EQ(a->randint, b->randint);
  std::free(text);
  std::free(heard);
}

}  // namespace
}  // namespace kirveth
