// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks choose the reproduction as the programs do: KIRVETH_REPRODUCTION=scalar
// runs the scalar one, avx2 or nothing the AVX2 one where the processor has it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "engine/reproduction.h"

// Makes the choice, then runs the benchmarks that the command line names.
inline int RunBenchmarks(int argc, char** argv, const char* program) {
  const char* setting = std::getenv("KIRVETH_REPRODUCTION");
  if (!kirveth::ChooseReproductionPath(setting))
    std::fprintf(stderr,
                 "%s: KIRVETH_REPRODUCTION=%s is not known (accepted: %s); using the default\n",
                 program, setting, kirveth::kReproductionPathNames);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
