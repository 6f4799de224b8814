// SPDX-License-Identifier: GPL-3.0-or-later
// The vector reproduction against the scalar one, reproduction by reproduction, on real series;
// and the reference series on each path end to end. For the quick tests and the slow ones.
//
// A series runs with the scalar path; before each reproduction the sink keeps the adults,
// and at the top of the next generation it hands the same adults to the AVX2 path and
// compares everything the call leaves behind: offspring by sex and genotype, ns, nmate,
// left3, randint and the draw count.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "control/replies.h"
#include "engine/reproduction.h"
#include "engine/streams.h"
#include "vectors/reference.h"

namespace kirveth::testing_simd {

inline std::string Differences(const Population& want, const Population& got) {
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

// The reference series `name` run on the scalar path, every reproduction repeated on the
// vector path (within a BesideScalar test).
inline void ExpectEveryReproductionMatches(const std::string& name) {
  const reference::Reference ref = reference::Load(name);
  ASSERT_FALSE(ref.values.empty()) << reference::Path(name);
  auto s = std::make_unique<Series>();
  GetParameterValues({ref.sites, ref.deviations, "0"}, *s, *s);
  StartSeries(*s, ref.seed);
  LockStep sink(*s);
  RunSeries(*s, sink);
  sink.settle();
  EXPECT_EQ(sink.first_difference, "");
  EXPECT_EQ(std::to_string(s->randint), ref.values.at("randint"));
}

// The reference series `name` run through Reproduction on `path` ends as the reference does.
inline void ExpectSeriesEndsAsTheReference(const std::string& name, ReproductionPath path) {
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

}  // namespace kirveth::testing_simd
