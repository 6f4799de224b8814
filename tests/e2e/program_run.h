// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real program headless in a directory of its own, with the replies as its standard
// input, and collects its exit status, output and files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"

namespace e2e {

namespace fs = std::filesystem;

using ::TempDir;
using child::ReadFile;
using child::WriteFile;

struct ProgramRun {
  int status = -1;       // exit status, or 128 + the signal that ended the program
  std::string out, err;  // standard output and error
};

struct Options {
  fs::path snapshots;           // KIRVETH_SNAPSHOTS, when not empty
  bool remove_workdir = false;  // the working directory is removed once the program is in it
  int closed = -1;              // a standard descriptor (0, 1 or 2) closed, as by <&- or >&-
  std::string output = {};      // standard output to this file (e.g. /dev/full), when not empty
  long file_size_limit = 0;     // the program's file-size limit in bytes, when not 0
};

// Runs the program in `workdir` with `input` as standard input, headless.
inline ProgramRun RunProgram(const fs::path& workdir, const std::string& input,
                             const Options& opt = {}) {
  // In the C locale, whatever the test's own: the text of the program's own words.
  child::Setting setting{
      workdir, input, {"KIRVETH_HEADLESS=1", "KIRVETH_SCREEN", "LC_ALL=C", "LANGUAGE"}};
  setting.closed = opt.closed;
  setting.output = opt.output;
  setting.file_size_limit = opt.file_size_limit;
  setting.env.push_back(opt.snapshots.empty() ? "KIRVETH_SNAPSHOTS"
                                              : "KIRVETH_SNAPSHOTS=" + opt.snapshots.string());
  const child::Finished f =
      child::Run({KIRVETH_BINARY}, setting,
                 opt.remove_workdir ? child::Workdir::Removed : child::Workdir::Kept);
  return {f.code, f.out, f.err};
}

// The regular files of a directory, by name.
inline std::vector<std::string> FileNames(const fs::path& dir) { return EntryNames(dir); }

}  // namespace e2e
