// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch run as a user runs it, and its output without what depends on the machine.
#pragma once

#include <string>
#include <vector>

#include "batch/command.h"
#include "common/sanitized.h"

namespace kirveth {

inline const std::string kBatch = KIRVETH_BATCH;

inline cmd::Finished Batch(std::vector<std::string> args) {
  args.insert(args.begin(), kBatch);
  return cmd::RunCommand(args);
}

// What does not depend on the machine's speed: the text up to its "speed:" line.
inline std::string WithoutSpeed(const std::string& text) {
  const auto at = text.find("\nspeed: ");
  return at == std::string::npos ? text : text.substr(0, at);
}

}  // namespace kirveth
