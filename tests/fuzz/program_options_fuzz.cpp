// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth's command line: every argument vector ends in options to run with, or in help,
// the version or a refusal, each with its text.
//
// Input: the arguments after the program name, separated by zero bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

#include "control/options.h"

namespace {

void Require(bool condition, const char* what) {
  kirveth::fuzz::Require(condition, "program options", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto line = kirveth::fuzz::SplitCommandLine("kirveth", data, size);
  if (!line) return -1;  // beyond any real command line; not kept in the corpus
  const std::vector<std::string>& args = line->args;

  std::ostringstream out, err;
  const kirveth::ParsedProgramOptions parsed =
      kirveth::ParseProgramOptions(line->argc(), line->argv.data(), out, err);
  if (!parsed.options) {
    Require(parsed.exit_code == 0 || parsed.exit_code == 2, "exit code neither 0 nor 2");
    Require(parsed.exit_code != 2 || !err.str().empty(), "a refusal without a message");
    Require(parsed.exit_code != 0 || !out.str().empty(), "help or version without text");
    return 0;
  }
  Require(out.str().empty() && err.str().empty(), "options to run with, and text besides");
  const kirveth::ProgramOptions& o = *parsed.options;
  // A value given is never empty: an empty one is refused, not taken as "not given". The
  // option is given by an argument that is its name, or its name and '='; an argument that
  // merely begins with the name and is no option name ("--runs --screenx?") is a value.
  auto names = [](const std::string& arg, const std::string& option) {
    return arg == option || arg.rfind(option + "=", 0) == 0;
  };
  bool given_screen = false, given_runs = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    given_screen = given_screen || names(args[i], "--screen");
    given_runs = given_runs || names(args[i], "--runs");
  }
  Require(!given_screen || !o.screen.empty(), "--screen taken as not given");
  Require(!given_runs || !o.runs_csv.empty(), "--runs taken as not given");
  return 0;
}
