// SPDX-License-Identifier: GPL-3.0-or-later
// The AVX2 reproduction against the scalar one, reproduction by reproduction, on real series
// (simd/lock_step.h), and the choice of the path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "simd/lock_step.h"

namespace kirveth {
namespace {

using testing_simd::BesideScalar;
using testing_simd::ExpectEveryReproductionMatches;
using testing_simd::ExpectSeriesEndsAsTheReference;
using testing_simd::LockStep;

struct SeriesCase {
  const char* name;
  const char* sites;
  const char* deviations;
  u32 seed;
  u32 max;  // 0: the budget the replies set
  RandomSource source = RandomSource::Classic;
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<Series> Prepare(const SeriesCase& c) {
  auto s = std::make_unique<Series>();
  GetParameterValues({c.sites, c.deviations, "0"}, *s, *s);
  if (c.max != 0) s->max = c.max;
  StartSeries(*s, c.seed, c.source, 3);
  return s;
}

class LockStepTest : public BesideScalar, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(LockStepTest, EveryReproductionMatchesTheScalarOne) {
  const SeriesCase& c = GetParam();
  auto s = Prepare(c);
  LockStep sink(*s);
  RunSeries(*s, sink);
  sink.settle();
  EXPECT_EQ(sink.first_difference, "");
  EXPECT_GT(sink.checked, u64{0});
}

// Small, large and overflowing site counts (beyond 1024 a sex's pick product wraps), and
// fitnesses that make A1 common, 12 common, families large or empty.
const SeriesCase kSeries[] = {
    {"OneSite", "1", "2 4", 4242, 200000},
    {"TwoSites", "2", "50 100", 7, 200000},
    {"ThreeSites", "3", "-50 -100", 11, 200000},
    {"Default200_100k", "200", "2 4", 12345, 100000},
    {"A1Favoured", "200", "100 300", 5, 50000},
    {"HeterozygoteAdvantage", "200", "50 -50", 6, 50000},
    {"A1Harmful", "300", "-40 -100", 8, 50000},
    {"Large1000", "1000", "2 4", 9, 20000},
    {"Large1000_A1Common", "1000", "30 60", 10, 20000},
    {"Wrapping2000", "2000", "10 20", 12, 4000},
    {"Wrapping5000", "5000", "2 4", 13, 1500},
    {"Wrapping5000_A1Common", "5000", "60 120", 14, 1500},
};
INSTANTIATE_TEST_SUITE_P(Series, LockStepTest, ::testing::ValuesIn(kSeries),
                         [](const auto& info) { return std::string(info.param.name); });

// The same with the long source, whose picks read 64 bits at any size: up to the largest
// population it allows, with the pick vectors' skip of runs of 22s taken and not taken.
constexpr RandomSource kLong = RandomSource::Xoshiro;
const SeriesCase kLongSeries[] = {
    {"OneSite", "1", "2 4", 4242, 200000, kLong},
    {"ThreeSites", "3", "-50 -100", 11, 200000, kLong},
    {"Default200", "200", "2 4", 12345, 100000, kLong},
    {"A1Favoured", "200", "100 300", 5, 50000, kLong},
    {"HeterozygoteAdvantage", "200", "50 -50", 6, 50000, kLong},
    {"Large2000", "2000", "10 20", 12, 4000, kLong},
    {"Large20000_A1Common", "20000", "60 120", 14, 300, kLong},
    {"Largest100000", "100000", "2 4", 15, 100, kLong},
};
INSTANTIATE_TEST_SUITE_P(LongSource, LockStepTest, ::testing::ValuesIn(kLongSeries),
                         [](const auto& info) { return std::string(info.param.name); });

// The short reference series, also checked reproduction by reproduction (the default one is
// among the slow tests).
class ReferenceLockStepTest : public BesideScalar,
                              public ::testing::WithParamInterface<std::string> {};

TEST_P(ReferenceLockStepTest, EveryReproductionMatchesTheScalarOne) {
  ExpectEveryReproductionMatches(GetParam());
}

INSTANTIATE_TEST_SUITE_P(References, ReferenceLockStepTest,
                         ::testing::ValuesIn(reference::ShortNames()), [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = 'm';
                           return name;
                         });

// The short reference series run through Reproduction on each path end to end.
class ReferencePathTest
    : public ::testing::TestWithParam<std::tuple<std::string, ReproductionPath>> {};

TEST_P(ReferencePathTest, SeriesEndsAsTheReference) {
  const auto& [name, path] = GetParam();
  ExpectSeriesEndsAsTheReference(name, path);
}

INSTANTIATE_TEST_SUITE_P(
    ShortReferences, ReferencePathTest,
    ::testing::Combine(::testing::ValuesIn(reference::ShortNames()),
                       ::testing::Values(ReproductionPath::Scalar, ReproductionPath::Avx2)),
    [](const auto& info) {
      std::string name = std::get<0>(info.param);
      for (char& ch : name)
        if (ch == '-') ch = 'm';
      return name + (std::get<1>(info.param) == ReproductionPath::Avx2 ? "_avx2" : "_scalar");
    });

TEST(ReproductionPathTest, ForcedPathIsThePathInUse) {
  EXPECT_EQ(SetReproductionPath(ReproductionPath::Scalar), ReproductionPath::Scalar);
  EXPECT_EQ(CurrentReproductionPath(), ReproductionPath::Scalar);
  const ReproductionPath want = Avx2Available() ? ReproductionPath::Avx2 : ReproductionPath::Scalar;
  EXPECT_EQ(SetReproductionPath(ReproductionPath::Avx2), want);
  EXPECT_EQ(CurrentReproductionPath(), want);
}

// The front ends choose the path from KIRVETH_REPRODUCTION before the first reproduction;
// unset, it is AVX2 where the processor has it. Run once as discovered and once more with
// the variable set to scalar (see CMakeLists.txt).
TEST(ReproductionPathTest, EnvironmentChoosesThePathAtStartUp) {
  const char* setting = std::getenv("KIRVETH_REPRODUCTION");
  ASSERT_TRUE(ChooseReproductionPath(setting));
  const bool forced = setting != nullptr && std::string(setting) == "scalar";
  const ReproductionPath want =
      !forced && Avx2Available() ? ReproductionPath::Avx2 : ReproductionPath::Scalar;
  const reference::Reference ref = reference::Load("4242_1_0_0");
  ASSERT_FALSE(ref.values.empty());
  auto s = reference::Run(ref);
  EXPECT_EQ(CurrentReproductionPath(), want);
  EXPECT_EQ(std::to_string(s->randint), ref.values.at("randint"));
}

// A setting names a path exactly; any other text is not known and leaves the default.
TEST(ReproductionPathTest, OnlyTheTwoNamesAreKnown) {
  const ReproductionPath avx2 = Avx2Available() ? ReproductionPath::Avx2 : ReproductionPath::Scalar;
  const struct {
    const char* setting;
    bool known;
    ReproductionPath path;
  } cases[] = {
      {nullptr, true, avx2},   {"", true, avx2},
      {"avx2", true, avx2},    {"scalar", true, ReproductionPath::Scalar},
      {"Scalar", false, avx2}, {"scalar ", false, avx2},
      {"sse", false, avx2},    {"0", false, avx2},
  };
  for (const auto& c : cases) {
    SetReproductionPath(c.path == ReproductionPath::Scalar ? ReproductionPath::Avx2
                                                           : ReproductionPath::Scalar);
    EXPECT_EQ(ChooseReproductionPath(c.setting), c.known) << (c.setting ? c.setting : "(unset)");
    EXPECT_EQ(CurrentReproductionPath(), c.path) << (c.setting ? c.setting : "(unset)");
  }
  SetReproductionPath(ReproductionPath::Avx2);
}

}  // namespace
}  // namespace kirveth
