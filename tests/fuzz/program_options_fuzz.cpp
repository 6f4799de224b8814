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

#include "control/options.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "program options fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"kirveth"};
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) args.push_back(arg);
  if (args.size() > 64) return -1;  // beyond any real command line; not kept in the corpus
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  std::ostringstream out, err;
  const kirveth::ParsedProgramOptions parsed =
      kirveth::ParseProgramOptions(static_cast<int>(args.size()), argv.data(), out, err);
  if (!parsed.options) {
    Require(parsed.exit_code == 0 || parsed.exit_code == 2, "exit code neither 0 nor 2");
    Require(parsed.exit_code != 2 || !err.str().empty(), "a refusal without a message");
    Require(parsed.exit_code != 0 || !out.str().empty(), "help or version without text");
    return 0;
  }
  Require(out.str().empty() && err.str().empty(), "options to run with, and text besides");
  const kirveth::ProgramOptions& o = *parsed.options;
  // A value given is never empty: an empty one is refused, not taken as "not given".
  bool given_screen = false, given_runs = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    given_screen = given_screen || args[i].rfind("--screen", 0) == 0;
    given_runs = given_runs || args[i].rfind("--runs", 0) == 0;
  }
  Require(!given_screen || !o.screen.empty(), "--screen taken as not given");
  Require(!given_runs || !o.runs_csv.empty(), "--runs taken as not given");
  return 0;
}
