// SPDX-License-Identifier: GPL-3.0-or-later
// The AVX2 reproduction against the scalar one, reproduction by reproduction, on real series.
//
// A series runs with the scalar path; before each reproduction the sink keeps the adults,
// and at the top of the next generation it hands the same adults to the AVX2 path and
// compares everything the call leaves behind: offspring by sex and genotype, ns, nmate,
// left3, randint and the draw count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/reproduction.h"
#include "engine/streams.h"
#include "vectors/reference.h"

namespace kirveth {
namespace {

std::string Differences(const Population& want, const Population& got) {
  std::ostringstream out;
  for (int k = 0; k < 6; ++k)
    if (want.n[k] != got.n[k]) out << " n[" << k << "] " << want.n[k] << "/" << got.n[k];
  for (int k = 0; k < 2; ++k)
    if (want.ns[k] != got.ns[k]) out << " ns[" << k << "] " << want.ns[k] << "/" << got.ns[k];
  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g)
      if (want.nmate[f][g] != got.nmate[f][g])
        out << " nmate[" << f << "][" << g << "] " << want.nmate[f][g] << "/" << got.nmate[f][g];
  for (int g = 0; g < 3; ++g)
    if (got.noff[g] != 0) out << " noff[" << g << "] " << got.noff[g];
  if (want.randint != got.randint) out << " randint " << want.randint << "/" << got.randint;
  if (want.left3 != got.left3) out << " left3 " << want.left3 << "/" << got.left3;
  if (want.draws != got.draws) out << " draws " << want.draws << "/" << got.draws;
  if (want.blocks != got.blocks) out << " blocks " << want.blocks << "/" << got.blocks;
  for (int w = 0; w < 4; ++w)
    for (u32 j = 0; j < kLanes; ++j)
      if (want.lanes.w[w][j] != got.lanes.w[w][j]) out << " lane " << j << " word " << w;
  if (want.carry.blocks != got.carry.blocks)
    out << " carried " << want.carry.blocks << "/" << got.carry.blocks;
  else if (!std::equal(want.carry.draws, want.carry.draws + kLanes * want.carry.blocks,
                       got.carry.draws))
    out << " carried draws";
  return out.str();
}

// Checks every reproduction of the series it watches against the AVX2 path.
struct LockStep {
  const Series& s;
  Series other;  // the same tables; its population is set before each check
  Population before;
  bool pending = false;
  u64 checked = 0;
  std::string first_difference;

  explicit LockStep(const Series& watched) : s(watched), other(watched) {}

  bool yield() {
    settle();
    return false;
  }
  bool next_column() { return false; }
  void plot_point(u64, u64) {
    before = s;
    pending = true;
  }
  void mark_run_end(RunEnd) {}

  // The generation loop has just reproduced (or cleared) the adults kept in `before`.
  void settle() {
    if (!pending) return;
    pending = false;
    if (s.nmin == 0 || !first_difference.empty()) return;
    Population& o = other;
    o = before;
    o.ns[0] = before.n[0] + before.n[1] + before.n[2];
    o.ns[1] = before.n[3] + before.n[4] + before.n[5];
    o.nmin = s.nmin;
    ReproductionAvx2(other);
    ++checked;
    const std::string d = Differences(s, other);
    if (!d.empty()) {
      std::ostringstream out;
      out << "generation " << s.ma << " (scalar/avx2):" << d;
      first_difference = out.str();
    }
  }
};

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

// Series run on the scalar path, the definition, while the lock-step sink repeats each of
// their reproductions on the AVX2 path.
class BesideScalar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Avx2Available()) GTEST_SKIP() << "this processor has no AVX2";
    SetReproductionPath(ReproductionPath::Scalar);
  }
  void TearDown() override { SetReproductionPath(ReproductionPath::Avx2); }
};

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

// The reference series, also checked reproduction by reproduction.
class ReferenceLockStepTest : public BesideScalar,
                              public ::testing::WithParamInterface<std::string> {};

TEST_P(ReferenceLockStepTest, EveryReproductionMatchesTheScalarOne) {
  const reference::Reference ref = reference::Load(GetParam());
  ASSERT_FALSE(ref.values.empty()) << reference::Path(GetParam());
  auto s = std::make_unique<Series>();
  GetParameterValues({ref.sites, ref.deviations, "0"}, *s, *s);
  StartSeries(*s, ref.seed);
  LockStep sink(*s);
  RunSeries(*s, sink);
  sink.settle();
  EXPECT_EQ(sink.first_difference, "");
  EXPECT_EQ(std::to_string(s->randint), ref.values.at("randint"));
}

INSTANTIATE_TEST_SUITE_P(References, ReferenceLockStepTest,
                         ::testing::Values("4242_1_0_0", "777_201_2_4", "99_-301_5_10",
                                           "12345_200_2_4"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = 'm';
                           return name;
                         });

// The reference series run through Reproduction on each path end to end.
class ReferencePathTest
    : public ::testing::TestWithParam<std::tuple<std::string, ReproductionPath>> {};

TEST_P(ReferencePathTest, SeriesEndsAsTheReference) {
  const auto& [name, path] = GetParam();
  if (path == ReproductionPath::Avx2 && !Avx2Available())
    GTEST_SKIP() << "this processor has no AVX2";
  ASSERT_EQ(SetReproductionPath(path), path);
  const reference::Reference ref = reference::Load(name);
  ASSERT_FALSE(ref.values.empty()) << reference::Path(name);
  auto s = reference::Run(ref);
  SetReproductionPath(ReproductionPath::Avx2);
  const std::pair<const char*, std::string> got[] = {
      {"runs", std::to_string(s->runs)},       {"A2Ext", std::to_string(s->A2Ext)},
      {"A1Ext", std::to_string(s->A1Ext)},     {"crashes", std::to_string(s->crashes)},
      {"slowdie", std::to_string(s->slowdie)}, {"sum_m", std::to_string(s->sum_m)},
      {"nmax", std::to_string(s->nmax)},       {"min_genes", std::to_string(s->min_genes)},
      {"randint", std::to_string(s->randint)},
  };
  for (const auto& [key, value] : got) EXPECT_EQ(value, ref.values.at(key)) << key;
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

// The default series (about two seconds with AVX2) on the AVX2 path alone: the lock-step
// test above compares it with the scalar path reproduction by reproduction.
INSTANTIATE_TEST_SUITE_P(DefaultReference, ReferencePathTest,
                         ::testing::Combine(::testing::Values(std::string(reference::kDefaultName)),
                                            ::testing::Values(ReproductionPath::Avx2)),
                         [](const auto& info) { return std::get<0>(info.param) + "_avx2"; });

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
