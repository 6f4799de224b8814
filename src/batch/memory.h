// SPDX-License-Identifier: GPL-3.0-or-later
// The memory that a run is known to need before it starts, against what this process can
// be given: a run that cannot fit is refused at once rather than failing after hours.
#pragma once

#include <optional>
#include <string>

#include "batch/sweep.h"

namespace kirveth::batch {

// What the run keeps whatever the jobs (`fixed`: every series' result until the end, the
// points' tables, the JSON document) and what each job running at once adds (`per_job`:
// its series' tables and, with the long source, a generation's draws). `fixed` and `per_job`
// are lower estimates, what the run holds for certain, so that no run that could fit is
// refused; `per_job_room` is a job's room with the draw buffer's growth and `stack` its
// thread's stack (with, in 32-bit code, its heap), so that the jobs kept are jobs that fit.
struct MemoryNeed {
  u64 fixed = 0, per_job = 0, per_job_room = 0, stack = 0;
};
MemoryNeed RunMemoryNeed(const RunPlan& plan, u64 series_run, bool json);

// What this process can be given, in bytes, 0 where there is no limit (or it cannot be
// told): its address-space limit less what is mapped now, and the memory of the machine
// (or of its control group) with its swap.
struct MemoryRoom {
  u64 address_space = 0;
  u64 memory = 0;
};
MemoryRoom AvailableMemory();

// The jobs, at most `jobs`, that fit in `room` with the run's need; or, when not even one
// job fits, why, in the words for the user.
struct JobsThatFit {
  unsigned jobs = 0;
  std::optional<std::string> error;
};
JobsThatFit FitJobs(const MemoryNeed& need, const MemoryRoom& room, unsigned jobs);

// 1,500,000,000 as "1.5 GB": bytes in the units a user reads.
std::string Bytes(u64 bytes);

}  // namespace kirveth::batch
