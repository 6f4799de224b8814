// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/signals.h"

#include <csignal>

#include "files/new_file.h"

namespace kirveth::batch {
namespace {

std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int sig) {
  g_signal = sig;
  g_stop.store(true);
}

}  // namespace

void InstallSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SIGINT ignored when the program starts (a job a script sent to the background, whose
  // shell keeps the terminal's Ctrl-C from it) stays ignored; SIGTERM still stops it.
  struct sigaction old_int {};
  if (::sigaction(SIGINT, nullptr, &old_int) != 0 || old_int.sa_handler != SIG_IGN)
    ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A file size limit makes a write fail (and the files be cleaned up) rather than kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // The other signals that end the program (a dropped ssh session, a closed pipe) remove
  // the scratch files first.
  RemoveScratchFilesOnSignals();
}

std::atomic<bool>& StopFlag() { return g_stop; }
int StopSignal() { return g_signal; }

}  // namespace kirveth::batch
