// SPDX-License-Identifier: GPL-3.0-or-later
// The distinct runs of a group, counted by their starts in a list and, past its length, in a
// map of the generator's states: the same counts either way, in any order of adding.
#include "batch/distinct_runs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <map>
#include <random>
#include <vector>

#include "common/sanitized.h"

namespace kirveth::batch {
namespace {

TEST(DistinctRuns, TheListAndTheMapCountAlike) {
  // Runs at 30,000 starts among 2^20 and at the generator's last states, each start with an
  // outcome of its own, many of them met again.
  std::mt19937_64 random(7);
  std::map<u64, u32> truth;  // start -> outcome
  std::vector<u64> keys;
  for (int k = 0; k < 60000; ++k) {
    const u64 start = k % 7 == 0 ? 4294967295u - random() % 100 : random() % (1u << 20);
    const u32 outcome = static_cast<u32>(start * 2654435761u >> 7) % 3;
    truth[start] = outcome;
    keys.push_back(RunStartKey(start, outcome));
  }
  DistinctRuns want;
  for (const auto& [start, outcome] : truth) {
    ++want.runs;
    want.takeovers += outcome == 0;
    want.dieouts += outcome == 1;
  }
  // The whole list, and a list of 1,000 that gives way to the map after the first pieces;
  // the keys handed on in pieces of 4,096, the second time from the end.
  for (const std::size_t most_listed : {RunStarts::kMostListed, std::size_t{1000}}) {
    for (const bool backwards : {false, true}) {
      SCOPED_TRACE(testing::Message() << most_listed << (backwards ? " backwards" : ""));
      RunStarts starts(most_listed);
      std::vector<u64> piece;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        piece.push_back(keys[backwards ? keys.size() - 1 - i : i]);
        if (piece.size() == 4096) starts.Add(piece);
        EXPECT_TRUE(piece.size() < 4096);
      }
      starts.Add(piece);
      ASSERT_TRUE(starts.Count());
      EXPECT_EQ(*starts.Count(), want);
    }
  }
}

// Where the map cannot be had (an address-space limit, in a child process of its own), the
// runs go uncounted rather than the count failing.
TEST(DistinctRuns, WithoutMemoryForTheMapTheRunsGoUncounted) {
#ifdef KIRVETH_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot work under the address-space limit used here";
#endif
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    // What is mapped now and 64 MiB more: less than the map's 512 MiB.
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(3);
    std::fclose(statm);
    limit.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{64} << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    RunStarts starts(1000);
    std::vector<u64> keys;
    for (u64 start = 0; start < 2000; ++start) keys.push_back(RunStartKey(start, 1));
    starts.Add(keys);
    keys = {RunStartKey(5000, 0)};
    starts.Add(keys);
    ::_exit(starts.Count() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "counted (1) or not set up (3)";
}

}  // namespace
}  // namespace kirveth::batch
