// SPDX-License-Identifier: GPL-3.0-or-later
// How kirveth-batch writes a mean time with its standard error.
#include "batch/format.h"

#include <gtest/gtest.h>

namespace kirveth::batch {
namespace {

TEST(MeanText, TheErrorToTwoSignificantDigitsAndTheMeanToAsMany) {
  const struct {
    double mean;
    std::optional<double> se;
    const char* text;
  } cases[] = {
      {406.5721, 0.2829, "406.57 generations, standard error 0.28"},
      {8.151234, 0.004199, "8.1512 generations, standard error 0.0042"},
      {9.60498, 0.013868, "9.605 generations, standard error 0.014"},
      {1593.6952, 10.9275, "1593.70 generations, standard error 10.93"},
      {2.0, 0.0, "2.00 generations, standard error 0.00"},  // every run equally long
      {7.25, std::nullopt, "7.25 generations"},             // a single run
  };
  for (const auto& c : cases) EXPECT_EQ(MeanText(c.mean, c.se), c.text);
}

}  // namespace
}  // namespace kirveth::batch
