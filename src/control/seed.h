// The seed of every series: from the clock at the start of each series, unless fixed for
// the whole execution, so that a class can run the same series (`kirveth --seed S`; the web
// page's `?seed=N`, which the page hands to the program as that option).
#pragma once

#include <string_view>

#include "engine/series.h"

namespace kirveth {

// Fixes the seed of every later series.
void FixSeed(u32 seed);

// The seed of a series that starts at `now` (seconds of the day): the fixed one, else the
// clock's.
u32 SeriesSeed(double now);

// A decimal number from 0 to 4294967295, nothing else.
bool ParseSeed(std::string_view text, u32& seed);

// Takes `--seed S` (or `--seed=S`) from the command line; other arguments are left alone.
// False, with a message on standard error, when S is not a seed.
bool SeedFromArguments(int argc, char** argv);

}  // namespace kirveth
