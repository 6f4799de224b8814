// SPDX-License-Identifier: GPL-3.0-or-later
// Our graphics kit: one window (or none) drawn through one software canvas.
//
// The calls keep the names of the classic graphics interface that the program is written
// against. Every drawing call reaches the canvas (through the drawing log, by the time
// anything can see it); the presenter, chosen once, only shows it:
//   - window (kit/window.h): an SDL2 window, the canvas presented at a bounded rate;
//   - headless (kit/headless.h, KIRVETH_HEADLESS=1): no window, console lines echoed to
//     standard output, replies read from standard input; the display is KIRVETH_SCREEN=WxH
//     (default 640x480) with 65,536 colours.
// KIRVETH_SNAPSHOTS=DIR writes DIR/0001.png, 0002.png, ... before every cleardevice and at
// closegraph, with every presenter.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "kit/canvas.h"
#include "kit/drawing_log.h"

namespace kit {

// The presenters that a front end can choose by name. Web is the page of the browser
// edition (built with emscripten), which has no other.
enum class Presenter { Window, Headless, Web };

// Headless when KIRVETH_HEADLESS is set to anything but "" or "0", else Window; Web in the
// browser edition.
Presenter presenter_from_environment();

// Chooses the presenter that shows the canvas from now until closegraph. Without a call,
// the first BGI_GETVIDCAPS, initgraph or message_box chooses presenter_from_environment();
// the environment is not read again until closegraph. Ignored (false) while a window is
// open. A build without the window has no Window presenter: initgraph then fails.
bool choose_presenter(Presenter presenter);

// The window set-up record that initgraph takes.
struct bgi_initdata {
  std::int16_t xsize = 0, ysize = 0;  // client area, pixels
  std::int16_t xpos = 0, ypos = 0;    // screen position of the window's top-left corner
  std::int16_t backcolor = 15;        // background colour index
  std::int16_t dobitblt = 0;          // how the repaint copy is kept; ignored by our kit
  std::uintptr_t appicon = 0;         // 0: the default icon
  char winname[81] = {};              // caption at creation
};

// The display's resolution and colour count (2 to the bits per pixel).
void BGI_GETVIDCAPS(std::int16_t& x, std::int16_t& y, std::int32_t& colors);

// Opens the window. Instance handles and the driver path are not needed here.
void initgraph(const bgi_initdata& init);
int graphresult();                    // 0 after success, negative after a failure
const char* grapherrormsg(int code);  // the kit's text for a status code
void closegraph(int mode = 1);        // closes the window; later calls do nothing

// A message box where the presenter can show one; the text also goes to standard error in
// every case.
void message_box(const char* text, const char* caption);

void cleardevice();
void setcolor(int colour);
int getcolor();
void settextstyle(int font, int direction, int size);  // size -n: characters n pixels high
void settextjustify(int horizontal, int vertical);
void outtextxy(int x, int y, const char* text);
int textwidth(const char* text);
int textheight(const char* text);
void moveto(int x, int y);
void rectangle(int left, int top, int right, int bottom);
void line(int x1, int y1, int x2, int y2);
namespace detail {
// The next bgi_yield takes its slow path: the window is not open, or was closed, or the
// presenter asked for a frame. Raised initially.
extern std::atomic<bool> attention;
// The drawing not yet on the canvas (see kit/drawing_log.h).
extern internal::DrawingLog drawing_log;
int yield_slow();
#ifdef __EMSCRIPTEN__
// The page has no thread to raise `attention`: the yields are counted down instead, so that
// the clock is read every few milliseconds and the page gets a turn about every 16 ms.
extern int yield_countdown;
#endif
}  // namespace detail

// Inline, for the live display's dot of every generation: one store into the drawing log
// while a window is open (the dot reaches the canvas by the time anything can see it).
inline void putpixel(int x, int y, int colour) {
  if (detail::drawing_log.recording()) detail::drawing_log.pixel(x, y, internal::palette(colour));
}
int getpixel(int x, int y);  // the colour index of an exact palette colour, else the nearest
std::uint32_t getpixel_rgb(int x, int y);  // 0x00RRGGBB as drawn (text is anti-aliased)
int getmaxx();                             // the client area's last column and row
int getmaxy();

// Reads a reply at the current position into buf (at most size - 1 characters, further
// keys ignored), echoing it when `echo` is non-zero; buf is always terminated. Returns the
// number of characters, 0 for an empty reply or when no window is open (never opened or
// closegraph'd), -1 when the window was closed by the user (or input ended, or SIGINT /
// SIGTERM) before or while it waited.
int bgi_getstring(int echo, char* buf, int size);

void bgi_setwinname(const char* caption);

// Where the text goes: every line as outtextxy draws it and every reply as bgi_getstring
// has read it (its echo after the prompt), with the box that the text's cells take on the
// canvas and the box of the pixels it inks (left, top, width, height; either may reach beyond
// the canvas; an ink box of width 0 when nothing is inked). For checks that each line lies
// inside the window; one observer at a time, null for none.
struct TextBox {
  int x = 0, y = 0, width = 0, height = 0;
  int ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
};
using TextObserver = void (*)(const char* text, const TextBox& box, void* context);
void observe_text(TextObserver observer, void* context);

// Answers the presenter when it is due; non-zero once the window was closed (or SIGINT /
// SIGTERM arrived, or input ended) and when no window is open. Costs one relaxed load when
// nothing is due.
inline int bgi_yield() {
#ifdef __EMSCRIPTEN__
  if (--detail::yield_countdown <= 0) [[unlikely]]
    return detail::yield_slow();
#endif
  if (detail::attention.load(std::memory_order_relaxed)) [[unlikely]]
    return detail::yield_slow();
  return 0;
}

// Waits up to `ms` milliseconds without using the processor, the window kept shown and
// repainted; returns early with non-zero once the window was closed (as bgi_yield).
int bgi_pause(int ms);

// The headless presenter's input and output (standard input and output by default); takes
// effect at the next initgraph. For tests and for callers that drive the program.
void set_headless_streams(std::FILE* in, std::FILE* out);

// Writes the canvas to a PNG file now (the snapshot writer's own numbering is separate).
// Never overwrites: false if `path` exists or cannot be written.
bool save_png(const char* path);

}  // namespace kit
