// SPDX-License-Identifier: GPL-3.0-or-later
// What a run checks and sets up before its series start: the folder of its analysis files,
// room for its open files, the cores it may use.
#pragma once

#include <optional>
#include <string>

namespace kirveth::batch {

// A directory that the analysis files can be created in, tried by creating one scratch file.
std::optional<std::string> CheckReportDir(const std::string& dir);

// With --runs every series that runs or waits for its turn keeps its rows in a scratch file
// of its own, at most four per job: the open-file limit is raised to what that needs where
// the hard limit allows, and a job count that cannot work is refused before anything runs.
std::optional<std::string> MakeRoomForFiles(unsigned jobs, bool rows);

// The cores this process may run on (as taskset, a batch system's cpuset or a container
// sets them), or every core when that cannot be told.
unsigned UsableCores();

}  // namespace kirveth::batch
