// SPDX-License-Identifier: GPL-3.0-or-later
// The reproduction path from the environment, as both programs and the benchmarks take it:
// KIRVETH_REPRODUCTION=scalar runs the scalar one, avx2 (or nothing) the AVX2 one where the
// processor has it; any other value is said on standard error and the default used.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "engine/reproduction.h"

namespace kirveth::cli {

// Chooses the path before the first reproduction; `program` begins the message.
inline void ChooseReproductionFromEnvironment(const char* program) {
  const char* setting = std::getenv("KIRVETH_REPRODUCTION");
  if (!ChooseReproductionPath(setting))
    std::fprintf(stderr,
                 "%s: KIRVETH_REPRODUCTION=%s is not known (accepted: %s); using the default\n",
                 program, setting, kReproductionPathNames);
}

}  // namespace kirveth::cli
