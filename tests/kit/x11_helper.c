// SPDX-License-Identifier: GPL-3.0-or-later
/* Test helper: `x11_helper close WINDOW` asks a window to close as its close button does
 * (the WM_DELETE_WINDOW message); `x11_helper dark WINDOW` prints how many of the window's
 * pixels are dark. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: x11_helper close|dark WINDOW\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x11_helper: cannot open the display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[2], NULL, 0);
  if (strcmp(argv[1], "close") == 0) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
  } else if (strcmp(argv[1], "dark") == 0) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    XImage* img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    long dark = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        unsigned r = (p & img->red_mask) >> 16, g = (p & img->green_mask) >> 8,
                 b = p & img->blue_mask;
        if (r + g + b < 3 * 128) ++dark;
      }
    printf("%ld\n", dark);
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return 0;
}
