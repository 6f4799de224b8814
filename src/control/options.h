// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of kirveth. Without options the program runs as it always has; each
// option makes a choice that an environment variable can also make, and wins over it, or
// fixes what the program would otherwise take from the clock or leave unwritten.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "engine/random.h"
#include "engine/series.h"

namespace kirveth {

struct ProgramOptions {
  bool headless = false;    // --headless: as KIRVETH_HEADLESS=1
  std::string screen;       // --screen WIDTHxHEIGHT: as KIRVETH_SCREEN; empty: not given
  std::string snapshots;    // --snapshots DIR: as KIRVETH_SNAPSHOTS; empty: not given
  std::optional<u32> seed;  // --seed S: the seed of every series, in place of the clock
  std::string runs_csv;     // --runs FILE.csv: the per-run rows; empty: none
  RandomSource random = RandomSource::Classic;  // --random NAME: the source of every series
  EngineChoice engine = EngineChoice::Auto;     // --engine NAME: how generations are made
};

// What parsing decided: go on with `options`, or end with `exit_code` (0 after --help or
// --version, 2 after a bad option) having written the text to `out` or `err`.
struct ParsedProgramOptions {
  std::optional<ProgramOptions> options;
  int exit_code = 0;
};
ParsedProgramOptions ParseProgramOptions(int argc, const char* const* argv, std::ostream& out,
                                         std::ostream& err);

// A seed as --seed and the web page's ?seed= take it: a whole decimal number, digits only,
// from 0 to kMaxSeed; nothing otherwise.
std::optional<u32> ParseSeed(const std::string& text);
// What a seed is, for the messages: "a whole number from 0 to 4294967295".
std::string SeedExpected();

// Sets the environment variables that the graphics kit reads for the options given, so that
// an option wins over its variable; variables of options not given are left as they are.
void ApplyToEnvironment(const ProgramOptions& options);

}  // namespace kirveth
