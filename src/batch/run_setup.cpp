// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/run_setup.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "files/new_file.h"

namespace kirveth::batch {

// Settles before a run starts what the system will let it do, by asking the system itself. The
// folder is tested by making a file in it, the open-file limit is raised where it falls short, and
// the cores are counted from the process's affinity mask. The two checks return nothing when all
// is well, or a message naming the option to change.
std::optional<std::string> CheckReportDir(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return "--report: cannot use '" + dir + "': " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "--report: '" + dir + "' is not a directory";
  NewFile probe;
  if (auto error = probe.OpenScratch(dir))
    return "--report: cannot write into '" + dir + "': " + *error;
  return std::nullopt;
}

std::optional<std::string> MakeRoomForFiles(unsigned jobs, bool rows) {
  if (!rows) return std::nullopt;
  // One job needs max(4, 16) + 64 = 80 descriptors, 8 jobs 32 + 64 = 96.
  const rlim_t need = static_cast<rlim_t>(std::max(4u * jobs, 16u)) + 64;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= need)
    return std::nullopt;
  struct rlimit raised = limit;
  // Just the soft limit moves, and no further than the hard one, which an unprivileged process
  // cannot raise.
  raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
  // setrlimit also succeeds with a value capped below the need, hence the second test.
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0 && raised.rlim_cur >= need) return std::nullopt;
  return "--jobs: " + std::to_string(jobs) + " jobs with --runs need " + std::to_string(need) +
         " open files, more than this process may open (" +
         std::to_string(static_cast<unsigned long long>(limit.rlim_max)) + "); give fewer jobs";
}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when it cannot tell, and a caller needs at least one core.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kirveth::batch
