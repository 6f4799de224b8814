// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch's two commands, each returning the program's exit code.
#pragma once

#include "batch/options.h"

namespace kirveth::batch {

// Series run as the options say, or the part of them that a shard is.
int Run(const Options& options);

// Shard documents merged into the results of the whole run.
int Merge(const MergeOptions& options);

}  // namespace kirveth::batch
