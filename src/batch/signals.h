// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that stop kirveth-batch: SIGINT and SIGTERM set one flag, which every long piece
// of work hears, and the program ends with 128 + the signal once it has cleaned up.
#pragma once

#include <atomic>

namespace kirveth::batch {

// Installs the handlers of SIGINT (unless it was ignored when the program started) and
// SIGTERM, ignores SIGXFSZ, and makes the other ending signals remove the scratch files.
void InstallSignals();

// The flag the handlers set.
std::atomic<bool>& StopFlag();
// The signal that set it, 0 while none came.
int StopSignal();

}  // namespace kirveth::batch
