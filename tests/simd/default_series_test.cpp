// SPDX-License-Identifier: GPL-3.0-or-later
// The default reference series (5,000,000 generations, seconds each): reproduction by
// reproduction on both paths, and end to end on the vector path.
#include <gtest/gtest.h>

#include "simd/lock_step.h"

namespace kirveth {
namespace {

using testing_simd::BesideScalar;

using DefaultReference = BesideScalar;

TEST_F(DefaultReference, EveryReproductionMatchesTheScalarOne) {
  testing_simd::ExpectEveryReproductionMatches(reference::kDefaultName);
}

TEST(DefaultReferencePath, SeriesEndsAsTheReferenceOnTheVectorPath) {
  testing_simd::ExpectSeriesEndsAsTheReference(reference::kDefaultName, ReproductionPath::Avx2);
}

}  // namespace
}  // namespace kirveth
