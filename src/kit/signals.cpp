// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM while a window is open: the window is closed as the user would close it.
#include <signal.h>

#include "kit/graphics_state.h"

namespace kit::internal {

namespace {

struct sigaction old_int {
}, old_term{};

void on_signal(int) { raise_closed(); }

}  // namespace

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read of a reply returns and sees the state
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);
}

void restore_signals() {
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
}

}  // namespace kit::internal
