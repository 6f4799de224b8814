// SPDX-License-Identifier: GPL-3.0-or-later
// Runs kirveth-batch and the program as a user does, and reads what they leave.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"

namespace kirveth::cmd {

using child::Command;
using child::Finished;
using child::Setting;

// A fresh directory, removed with what it holds.
using TempDir = ::TempDir;

inline std::string Slurp(const std::string& path) { return child::ReadFile(path); }

inline Finished RunCommand(const std::vector<std::string>& argv, const Setting& setting = {}) {
  return child::Run(argv, setting);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program's standard error without the lines the font library writes of its own accord
// ("Fontconfig error: No writable cache directories" where no cache can be written, as in a
// package build with HOME=/nonexistent): the program's own messages alone.
inline std::string ProgramsOwnErrors(const std::string& err) {
  std::string own;
  for (const std::string& line : Lines(err))
    if (line.rfind("Fontconfig ", 0) != 0) own += line + "\n";
  return own;
}

// An analysis file without its date and time line and its time and rate line: what does
// not depend on when and how fast the series ran.
inline std::string WithoutClock(const std::string& report) {
  std::string out;
  for (const std::string& line : Lines(report))
    if (line.find(" date = ") == std::string::npos && line.find(" total time") == std::string::npos)
      out += line + "\n";
  return out;
}

}  // namespace kirveth::cmd
