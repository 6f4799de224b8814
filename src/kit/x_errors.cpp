// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/x_errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kit::internal {

namespace {

// Xlib's own handler of X errors ends the process. The window's errors are not worth that:
// SDL wakes its event wait by sending an X event to the window over a connection of its
// own, and one that reaches the server after the window was destroyed is a BadWindow,
// harmless once the window is gone. BadWindow is passed over; any other error is said once
// on standard error, and the program goes on.
int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "kirveth: X error: %s (request %u.%u); further X errors are not said\n",
                 text, static_cast<unsigned>(error->request_code),
                 static_cast<unsigned>(error->minor_code));
  }
  return 0;
}

}  // namespace

void handle_x_errors() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(on_x_error); });
}

}  // namespace kit::internal
