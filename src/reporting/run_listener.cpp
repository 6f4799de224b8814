// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporting/run_listener.h"

namespace kirveth {
namespace {

// Not owned: the pointer is only stored and handed back; null means no listener.
RunListener* listener_ = nullptr;

}  // namespace

void ListenToRuns(RunListener* listener) { listener_ = listener; }

RunListener* CurrentRunListener() { return listener_; }

}  // namespace kirveth
