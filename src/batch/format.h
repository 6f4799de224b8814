// SPDX-License-Identifier: GPL-3.0-or-later
// The string helpers kirveth-batch prints with.
#pragma once

#include <optional>
#include <string>

namespace kirveth::batch {

// A printf-style format into a string of whatever length it takes.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A mean time and its standard error, as "M generations, standard error E": the error to two
// significant digits and the mean to as many decimals, at least two, so that a small error
// does not read as 0.00.
std::string MeanText(double mean, const std::optional<double>& se);

}  // namespace kirveth::batch
