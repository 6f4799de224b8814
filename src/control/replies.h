// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue's replies read as numbers: the one place where reply text becomes parameters.
// Plain computation on the engine's setters, built with or without the kit, so that the page's
// lesson and the tests read replies exactly as the dialogue does.
#pragma once

#include <string_view>

#include "engine/parameters.h"

namespace kirveth {

// The replies to the three questions (nesting sites, fitness deviations, presentation delay)
// as typed; an empty string is Return alone and selects the default.
struct Replies {
  std::string_view sites;
  std::string_view deviations;  // two numbers, the deviations of 12 and 11 from 22
  std::string_view delay;
  // The decimal mark of the numbers that the user reads: where it is not the point, the
  // deviations and the delay are read with it (a reply of 0,5 is half a second where the
  // window shows 0,5).
  std::string_view decimal_mark = ".";
};

// Derives every parameter of a series, and the start values of min_genes and nmax. `num` and
// `delay` on entry are the previous series' values (0 and 0.0 in the first series): a reply
// that holds no number keeps them. Site counts are made valid: the absolute value is taken,
// a count that ends in 01 sets the short budget and loses one site (unless it is 1), and the
// result is brought into 1 ... most_sites (at most kMaxSites).
void GetParameterValues(const Replies& replies, Parameters& par, RunStatistics& st,
                        i32 most_sites = kMaxSites);

// Formatted input of one decimal integer ("%ld" into a signed 32-bit value): leading blanks
// and a sign, digits up to the first other character; values beyond the range saturate.
// Returns false, leaving `value` alone, when the reply starts with no number.
bool ReadLong(std::string_view text, i32& value);

}  // namespace kirveth
