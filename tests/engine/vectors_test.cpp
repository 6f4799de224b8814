// SPDX-License-Identifier: GPL-3.0-or-later
// The reference series: computed by an independent implementation of the same rules, each
// must be reproduced exactly, the final generator state included.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "vectors/reference.h"

namespace kirveth {
namespace {

class ReferenceSeries : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceSeries, IsReproducedExactly) {
  const reference::Reference ref = reference::Load(GetParam());
  ASSERT_FALSE(ref.values.empty()) << "missing " << GetParam();
  const std::unique_ptr<Series> series = reference::Run(ref);
  const Series& s = *series;

  std::ostringstream mm;
  mm.setf(std::ios::fixed);
  mm.precision(1);
  mm << s.sum_mm;
  const std::map<std::string, std::string> got = {
      {"seed", std::to_string(s.seed)},
      {"max", std::to_string(s.max)},
      {"num", std::to_string(s.num)},
      {"runs", std::to_string(s.runs)},
      {"A2Ext", std::to_string(s.A2Ext)},
      {"A1Ext", std::to_string(s.A1Ext)},
      {"slowdie", std::to_string(s.slowdie)},
      {"slowdiesum", std::to_string(s.slowdiesum)},
      {"crashes", std::to_string(s.crashes)},
      {"RunInProg", std::to_string(s.RunInProg)},
      {"sum_m", std::to_string(s.sum_m)},
      {"sum_mm", mm.str()},
      {"sumsumA1", std::to_string(s.sumsumA1)},
      {"sumsumA11", std::to_string(s.sumsumA11)},
      {"sumsumA12", std::to_string(s.sumsumA12)},
      {"min_genes", std::to_string(s.min_genes)},
      {"nmax", std::to_string(s.nmax)},
      {"ma", std::to_string(s.ma)},
      {"randint", std::to_string(s.randint)},
  };
  for (const auto& [key, value] : ref.values) {
    ASSERT_TRUE(got.count(key)) << "unknown field " << key;
    EXPECT_EQ(got.at(key), value) << key;
  }
  EXPECT_EQ(ref.values.size(), got.size());
  EXPECT_EQ(s.runs, s.A2Ext + s.A1Ext + s.crashes + static_cast<i32>(s.RunInProg));
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceSeries,
                         ::testing::Values("12345_200_2_4", "4242_1_0_0", "777_201_2_4",
                                           "99_-301_5_10"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = 'm';
                           return "s" + n;
                         });

TEST(ReferenceSeries, DefaultSeriesMakesTheStatedNumberOfDraws) {
  // The draw count of the default series, 4,867,958,132, is checked by the long series
  // above through its final generator state; here the count itself, on its first million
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
