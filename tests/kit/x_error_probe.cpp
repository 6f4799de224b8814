// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the real window, then makes X errors on a connection of its own: a BadWindow (as a
// late wake-up of SDL's makes) and a BadPixmap. Xlib's own handler would end the process at
// the first; the kit's passes the BadWindow over and says the other. Then ends without
// closegraph, snapshots still being written, for x_errors_test.sh to see them all written at
// exit.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "kit/graphics.h"

int main() {
  kit::bgi_initdata init;
  init.xsize = 1000;
  init.ysize = 700;
  std::strcpy(init.winname, "X errors");
  kit::initgraph(init);
  if (kit::graphresult() != 0) {
    std::printf("no window\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::printf("no display\n");
    return 1;
  }
  XEvent event{};
  event.type = ClientMessage;
  event.xclient.format = 32;
  XSendEvent(display, static_cast<Window>(0x1fffff0), False, NoEventMask, &event);
  XSync(display, False);
  XFreePixmap(display, static_cast<Pixmap>(0x1fffff1));
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("went on after the X errors\n");
  std::fflush(stdout);
  // Ten snapshots, the last ones still queued for the writer when main returns.
  for (int k = 0; k < 10; ++k) {
    for (int y = 0; y < 700; y += 2) kit::line(0, y, 999, 699 - y);
    kit::cleardevice();
  }
  return 0;
}
