// SPDX-License-Identifier: GPL-3.0-or-later
// The default series (5,000,000 generations, seconds each): the reference of it reproduced
// exactly, and its draws counted.
#include <gtest/gtest.h>

#include <memory>

#include "engine/parameters.h"
#include "vectors/reference.h"

namespace kirveth {
namespace {

TEST(DefaultSeries, IsReproducedExactly) {
  const reference::Reference ref = reference::Load(reference::kDefaultName);
  ASSERT_FALSE(ref.values.empty()) << "missing " << reference::kDefaultName;
  const std::unique_ptr<Series> s = reference::Run(ref);
  EXPECT_EQ(reference::FinalState(*s), ref.values);
  EXPECT_EQ(s->runs, s->A2Ext + s->A1Ext + s->crashes + s->RunInProg);
}

TEST(DefaultSeries, MakesTheStatedNumberOfDraws) {
  // The draw count of the default series, 4,867,958,132, is checked by the reference series
  // through its final generator state; here the count itself, on its first million
  // generations against a draw-by-draw replay of the generator.
  static Series s;
  s = Series{};
  SetParameters({.delay = 0}, s, s);
  StartSeries(s, 12345);
  s.max = 1000000;
  NullSink sink;
  RunSeries(s, sink);
  u32 r = 12345;
  for (u64 i = 0; i < s.draws; ++i) Draw(r);
  EXPECT_EQ(r, s.randint);
}

}  // namespace
}  // namespace kirveth
