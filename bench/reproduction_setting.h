// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks choose the reproduction as the programs do (cli/reproduction_setting.h).
#pragma once

#include <benchmark/benchmark.h>

#include "cli/reproduction_setting.h"

// Makes the choice, then runs the benchmarks that the command line names.
inline int RunBenchmarks(int argc, char** argv, const char* program) {
  kirveth::cli::ChooseReproductionFromEnvironment(program);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
