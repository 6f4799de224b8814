// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzzer's input as a command line: the arguments after the program's name, separated by zero
// bytes, and the argument vector that a program's option parser takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kirveth::fuzz {

struct CommandLine {
  std::vector<std::string> args;  // the program's name first
  std::vector<const char*> argv;  // args' texts, then a null pointer
  int argc() const { return static_cast<int>(args.size()); }
};

// Empty for more than 64 arguments: beyond any real command line, and not worth a corpus entry.
inline std::optional<CommandLine> SplitCommandLine(const char* program, const std::uint8_t* data,
                                                   std::size_t size) {
  CommandLine line{{program}, {}};
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      line.args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) line.args.push_back(arg);
  if (line.args.size() > 64) return std::nullopt;
  for (const std::string& a : line.args) line.argv.push_back(a.c_str());
  line.argv.push_back(nullptr);
  return line;
}

// Ends the run as a finding, saying which property failed.
inline void Require(bool condition, const char* harness, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s fuzz: %s\n", harness, what);
  std::abort();
}

}  // namespace kirveth::fuzz
