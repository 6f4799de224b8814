// SPDX-License-Identifier: GPL-3.0-or-later
// The short reference series: computed by an independent implementation of the same rules,
// each must be reproduced exactly, the final generator state included (the default one is
// among the slow tests, default_series_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vectors/reference.h"

namespace kirveth {
namespace {

class ReferenceSeries : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceSeries, IsReproducedExactly) {
  const reference::Reference ref = reference::Load(GetParam());
  ASSERT_FALSE(ref.values.empty()) << "missing " << GetParam();
  const std::unique_ptr<Series> s = reference::Run(ref);
  EXPECT_EQ(reference::FinalState(*s), ref.values);
  EXPECT_EQ(s->runs, s->A2Ext + s->A1Ext + s->crashes + s->RunInProg);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceSeries, ::testing::ValuesIn(reference::ShortNames()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = 'm';
                           return "s" + n;
                         });

}  // namespace
}  // namespace kirveth
