// SPDX-License-Identifier: GPL-3.0-or-later
// The kit's calls: opening and closing the window, drawing onto the canvas, snapshots.
#include "kit/graphics.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "kit/graphics_state.h"
#include "kit/screen_size.h"

namespace kit {

namespace {

using namespace internal;

void fail(int code, std::string text) {
  g.result = code;
  g.failure = std::move(text);
}

// Top-left corner of a text's cell for the current justification.
void justify(const char* text, int& x, int& y) {
  Font* f = font();
  if (!f) return;
  if (g.hjust == 1) x -= f->width(text) / 2;
  if (g.hjust == 2) x -= f->width(text);
  if (g.vjust == 1) y -= f->height() / 2;
  if (g.vjust == 0) y -= f->height();
}

// Ends the snapshots (every one taken is written) and closes the open window.
void shut() {
  g.snapshots.configure(nullptr);
  g.backend->close();
  restore_signals();
  drawing_log().stop();
  set_window_state(WindowState::NotOpen);
  detail::attention.store(true);
}

}  // namespace

void BGI_GETVIDCAPS(std::int16_t& x, std::int16_t& y, std::int32_t& colors) {
  x = y = 0;
  colors = 0;
  std::string error;
  Backend* b = presenter();
  if (b && !b->display(x, y, colors, error)) x = y = 0, colors = 0;
}

void initgraph(const bgi_initdata& init) {
  if (drawing()) {  // a window of the same presenter in place of the open one
    const std::optional<Presenter> kind = g.kind;
    closegraph(1);
    if (kind) choose_presenter(*kind);
  }
  Backend* b = presenter();
  if (!b) {
    fail(grNotDetected, "This build has no window backend");
    return;
  }
  // A failed initgraph keeps the presenter, for the message box that tells of the failure.
  std::string error;
  std::int16_t sx = 0, sy = 0;
  std::int32_t colors = 0;
  if (!b->display(sx, sy, colors, error)) {
    fail(grNotDetected, error);
    return;
  }
  if (!g.fonts.find(error)) {
    fail(grFontNotFound, error);
    return;
  }
  // The largest client area that fits on the screen.
  const int w = init.xsize < 1 ? 1 : init.xsize > sx ? sx : init.xsize;
  const int h = init.ysize < 1 ? 1 : init.ysize > sy ? sy : init.ysize;
  g.back = init.backcolor & 15;
  g.canvas.resize(w, h, palette(g.back));
  drawing_log().start(g.canvas, g.fonts);
  set_window_state(WindowState::Opening);
  // Before the window can be seen: an interrupt from then on closes it as the user would.
  install_signals();
  if (!b->open(init, g.canvas, drawing_log(), error)) {
    restore_signals();
    drawing_log().stop();
    set_window_state(WindowState::NotOpen);
    fail(grNotDetected, error);
    return;
  }
  g.colour = g.back == 0 ? 15 : 0;
  g.text_size = -20;
  g.hjust = 0;
  g.vjust = 2;
  g.cpx = g.cpy = 0;
  g.snapshots.configure(std::getenv("KIRVETH_SNAPSHOTS"));
  open_window_state();
  g.result = grOk;
  static const bool at_exit = std::atexit(close_at_exit) == 0;
  (void)at_exit;
}

int graphresult() {
  const int r = g.result;
  if (r != grOk && drawing()) g.result = grOk;  // reading the status resets it, as is usual
  return r;
}

const char* grapherrormsg(int code) {
  static std::string text;
  switch (code) {
    case grOk:
      return "No error";
    case grNoInitGraph:
      return "Graphics not initialized (use initgraph)";
    case grNotDetected:
      text = "The graphics window could not be opened";
      if (!g.failure.empty() && g.result == code) text += ": " + g.failure;
      text +=
          ".\nTo run without a window, set KIRVETH_HEADLESS=1 (the screen size is "
          "KIRVETH_SCREEN=WIDTHxHEIGHT, default " +
          screen_default_text() + ").";
      return text.c_str();
    case grFontNotFound:
      text = g.result == code && !g.failure.empty() ? g.failure : "Font file not found";
      return text.c_str();
    default:
      return "Unknown graphics error";
  }
}

void closegraph(int) {
  if (drawing()) {
    g.snapshots.take(seen_canvas());
    shut();
    g.result = grNoInitGraph;
  }
  drop_presenter();
}

namespace internal {
void close_at_exit() {
  if (drawing()) shut();
}
}  // namespace internal

void message_box(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  if (drawing()) seen_canvas();  // the window shows everything drawn while the box waits
  if (Backend* b = presenter()) b->message_box(text, caption);
}

void cleardevice() {
  if (!drawing()) return;
  // What no one saw is dropped unexecuted: the fill then finds fewer blocks drawn on.
  if (g.snapshots.enabled()) {
    g.snapshots.take(seen_canvas());
  } else {
    drawing_log().drop();
  }
  g.canvas.fill(palette(g.back));
  g.cpx = g.cpy = 0;
}

void setcolor(int colour) { g.colour = colour & 15; }
int getcolor() { return g.colour; }

void settextstyle(int, int, int size) { g.text_size = size; }
void settextjustify(int horizontal, int vertical) {
  g.hjust = horizontal;
  g.vjust = vertical;
}

void outtextxy(int x, int y, const char* text) {
  if (!drawing() || !text) return;
  if (!font()) return;
  justify(text, x, y);
  if (g.text_observer) {
    TextBox box{x, y, font()->width(text), font()->height()};
    font()->ink(text, box.ink_x, box.ink_y, box.ink_width, box.ink_height);
    box.ink_x += x;
    box.ink_y += y;
    g.text_observer(text, box, g.text_observer_context);
  }
  drawing_log().text(x, y, text, em(), palette(g.colour), palette(g.back));
  g.backend->text_drawn(text);
}

int textwidth(const char* text) {
  Font* f = text ? font() : nullptr;
  return f ? f->width(text) : 0;
}

int textheight(const char*) {
  Font* f = font();
  return f ? f->height() : 0;
}

void moveto(int x, int y) {
  g.cpx = x;
  g.cpy = y;
}

void rectangle(int left, int top, int right, int bottom) {
  if (drawing()) drawing_log().rectangle(left, top, right, bottom, palette(g.colour));
}

void line(int x1, int y1, int x2, int y2) {
  if (drawing()) drawing_log().line(x1, y1, x2, y2, palette(g.colour));
}

std::uint32_t getpixel_rgb(int x, int y) {
  if (!drawing()) return 0;
  return seen_canvas().get(x, y);
}

int getpixel(int x, int y) {
  const std::uint32_t p = getpixel_rgb(x, y);
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    long d = 0;
    for (int s = 0; s <= 16; s += 8) {
      const long a = (p >> s) & 255, b = (kPalette[i] >> s) & 255;
      d += (a - b) * (a - b);
    }
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

int getmaxx() { return drawing() ? g.canvas.width() - 1 : -1; }
int getmaxy() { return drawing() ? g.canvas.height() - 1 : -1; }

void observe_text(TextObserver observer, void* context) {
  g.text_observer = observer;
  g.text_observer_context = context;
}

void bgi_setwinname(const char* caption) {
  if (!drawing() || !caption) return;
  // A caption is at most 80 bytes, cut where a character begins (the text is UTF-8).
  char text[81];
  std::size_t n = std::strlen(caption);
  if (n > sizeof text - 1) {
    n = sizeof text - 1;
    while (n > 0 && (static_cast<unsigned char>(caption[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(text, caption, n);
  text[n] = '\0';
  g.backend->set_caption(text);
}

int bgi_pause(int ms) {
  if (!drawing()) return 1;
  seen_canvas();  // shown complete while the pause waits
  if (ms > 0 && !closed()) g.backend->wait(ms);
  return closed() ? 1 : 0;
}

bool save_png(const char* path) {
  std::string error;
  return drawing() && path && write_png(seen_canvas(), path, error);
}

}  // namespace kit
