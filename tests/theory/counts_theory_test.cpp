// SPDX-License-Identifier: GPL-3.0-or-later
// The counts engine at a million sites, where the draws engine takes a millisecond a
// generation, against the branching process, which holds there: a single new A1 either
// escapes early loss and takes over, or is lost while rare.
#include <cmath>

#include "engine/one_run.h"
#include "engine/parameters.h"
#include "theory/theory.h"

#include <gtest/gtest.h>

namespace kirveth {
namespace {

TEST(CountsEngine, TakeoversAtAMillionSitesMatchTheBranchingValue) {
  Series s;
  SetParameters({.sites = 1000000, .d12 = 10, .d11 = 20}, s, s);
  StartSeries(s, 21, RandomSource::Xoshiro, StreamNumber(21, 0), Engine::Counts);
  s.max = 300000;
  NullSink sink;
  RunSeries(s, sink);
  const Branching b = BranchingTakeover(s.w[0], s.w[2]);
  ASSERT_TRUE(b.takeover.has_value());
  const double ended = static_cast<double>(s.A2Ext + s.A1Ext);
  ASSERT_GT(ended, 1000);
  const double p = static_cast<double>(s.A2Ext) / ended;
  const double se = std::sqrt(*b.takeover * (1 - *b.takeover) / ended);
  EXPECT_LE(std::fabs(p - *b.takeover) / se, 4)
      << p << " of " << ended << " runs against the branching value " << *b.takeover;
}

}  // namespace
}  // namespace kirveth
