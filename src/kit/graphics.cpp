// The kit's calls: state, drawing onto the canvas, replies, snapshots, signals.
#include "kit/graphics.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/backend.h"
#include "kit/canvas.h"
#include "kit/font.h"
#include "kit/snapshot.h"

namespace kit {

namespace detail {
std::atomic<bool> events_due{false};
bool closed = true;  // no window yet
internal::Canvas* drawing = nullptr;
Op* log = nullptr;
int log_n = 0;
std::atomic<bool> log_pending{false};
std::atomic<bool> frame_wanted{false};
}  // namespace detail

namespace internal {

namespace {
std::atomic<bool> closed_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");
}  // namespace

void raise_closed() {
  closed_flag.store(true);
  detail::events_due.store(true);
}
bool closed_raised() { return closed_flag.load(); }

}  // namespace internal

namespace {

using namespace internal;

enum : int {
  grOk = 0,
  grNoInitGraph = -1,
  grNotDetected = -2,
  grFontNotFound = -8,
};

struct State {
  bool open = false;
  int result = grNoInitGraph;
  std::string failure;  // the text for `result` after a failed initgraph
  std::unique_ptr<Backend> backend;
  bool backend_headless = false;
  std::FILE* in = nullptr;   // headless streams; null: standard input and output
  std::FILE* out = nullptr;
  Canvas canvas;
  std::vector<detail::Op> log;  // the drawing not yet on the canvas (detail::log_n entries)
  std::string log_text;         // the texts of its Text entries, each ended by a zero
  Fonts fonts;
  Snapshots snapshots;
  int colour = 0;
  int back = 15;
  int text_size = -20;
  int hjust = 0, vjust = 2;
  int cpx = 0, cpy = 0;
  struct sigaction old_int {}, old_term {};
};
State g;

bool headless_wanted() {
  const char* h = std::getenv("KIRVETH_HEADLESS");
  return h && *h && std::strcmp(h, "0") != 0;
}

// The backend that the environment selects, made on first need and kept until closegraph.
Backend* backend() {
  const bool headless = headless_wanted();
  if (g.backend && g.backend_headless != headless) g.backend.reset();
  if (!g.backend) {
    g.backend = headless ? make_headless(g.in ? g.in : stdin, g.out ? g.out : stdout)
                         : make_window();
    g.backend_headless = headless;
  }
  return g.backend.get();
}

Font* font() {
  const int em = g.text_size < 0 ? -g.text_size : g.text_size;
  return g.fonts.get(em == 0 ? 20 : em);
}

void on_signal(int) { raise_closed(); }

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read of a reply returns and sees the flag
  sigaction(SIGINT, &sa, &g.old_int);
  sigaction(SIGTERM, &sa, &g.old_term);
}

void restore_signals() {
  sigaction(SIGINT, &g.old_int, nullptr);
  sigaction(SIGTERM, &g.old_term, nullptr);
}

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

// Forgets the drawing not yet on the canvas.
void drop_log() {
  detail::log_n = 0;
  g.log_text.clear();
  detail::log_pending.store(false, std::memory_order_relaxed);
}

// Puts the logged drawing onto the canvas, in order, with the direct drawing calls.
void replay() {
  using detail::Op;
  const int n = detail::log_n;
  for (int i = 0; i < n; ++i) {
    const Op& o = g.log[static_cast<std::size_t>(i)];
    switch (o.kind) {
      case Op::Pixel:
        g.canvas.put(o.a, o.b, o.rgb);
        break;
      case Op::Line:
        draw_line(g.canvas, o.a, o.b, o.c, o.d, o.rgb);
        break;
      case Op::Rect:
        draw_rectangle(g.canvas, o.a, o.b, o.c, o.d, o.rgb);
        break;
      case Op::Text:
        if (Font* f = g.fonts.get(o.d))
          f->draw(g.canvas, o.a, o.b, g.log_text.data() + o.c, o.rgb, o.aux);
        break;
    }
  }
  drop_log();
}

// Every point where the canvas can be seen calls this first.
inline void settle() {
  if (detail::log_n) replay();
}

// settle, and answers the presenter if it asked for a frame: before a wait or a reply,
// where no bgi_yield will.
void settle_for_wait() {
  settle();
  if (detail::frame_wanted.exchange(false) && g.backend) g.backend->frame_ready();
}

}  // namespace

namespace detail {
void log_full() {
  replay();
  log_pending.store(true, std::memory_order_relaxed);
}

int yield_slow() {
  events_due.store(false, std::memory_order_relaxed);
  if (frame_wanted.exchange(false)) {  // the presenter waits for the canvas to be complete
    settle();
    if (g.backend) g.backend->frame_ready();
  }
  if (internal::closed_raised()) closed = true;
  return closed;
}
}  // namespace detail

void BGI_GETVIDCAPS(std::int16_t& x, std::int16_t& y, std::int32_t& colors) {
  x = y = 0;
  colors = 0;
  std::string error;
  Backend* b = backend();
  if (b && !b->display(x, y, colors, error)) x = y = 0, colors = 0;
}

void initgraph(const bgi_initdata& init) {
  if (g.open) closegraph(1);
  Backend* b = backend();
  if (!b) {
    fail(grNotDetected, "This build has no window backend");
    return;
  }
  std::string error;
  std::int16_t sx = 0, sy = 0;
  std::int32_t colors = 0;
  if (!b->display(sx, sy, colors, error)) {
    fail(grNotDetected, error);
    g.backend.reset();
    return;
  }
  if (!g.fonts.find(error)) {
    fail(grFontNotFound, error);
    g.backend.reset();
    return;
  }
  // The largest client area that fits on the screen.
  const int w = init.xsize < 1 ? 1 : init.xsize > sx ? sx : init.xsize;
  const int h = init.ysize < 1 ? 1 : init.ysize > sy ? sy : init.ysize;
  g.back = init.backcolor & 15;
  g.canvas.resize(w, h, palette(g.back));
  g.log.resize(detail::kLogCap);
  detail::log = g.log.data();
  drop_log();
  detail::frame_wanted.store(false);
  closed_flag.store(false);
  detail::events_due.store(false);
  // Before the window can be seen: an interrupt from then on closes it as the user would.
  install_signals();
  if (!b->open(init, g.canvas, error)) {
    restore_signals();
    fail(grNotDetected, error);
    g.backend.reset();
    return;
  }
  g.colour = g.back == 0 ? 15 : 0;
  g.text_size = -20;
  g.hjust = 0;
  g.vjust = 2;
  g.cpx = g.cpy = 0;
  g.snapshots.configure(std::getenv("KIRVETH_SNAPSHOTS"));
  detail::closed = false;
  detail::drawing = &g.canvas;
  g.open = true;
  g.result = grOk;
}

int graphresult() {
  const int r = g.result;
  if (r != grOk && g.open) g.result = grOk;  // reading the status resets it, as is usual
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
      text += ".\nTo run without a window, set KIRVETH_HEADLESS=1 (the screen size is "
              "KIRVETH_SCREEN=WIDTHxHEIGHT, default 640x480).";
      return text.c_str();
    case grFontNotFound:
      text = g.result == code && !g.failure.empty() ? g.failure : "Font file not found";
      return text.c_str();
    default:
      return "Unknown graphics error";
  }
}

void closegraph(int) {
  if (!g.open) return;
  settle();
  g.snapshots.take(g.canvas);
  g.snapshots.configure(nullptr);
  g.backend->close();
  g.backend.reset();
  restore_signals();
  detail::drawing = nullptr;
  g.open = false;
  g.result = grNoInitGraph;
  detail::closed = true;
}

void message_box(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  if (g.open) settle_for_wait();
  if (!headless_wanted()) show_message_box(text, caption);
}

void cleardevice() {
  if (!g.open) return;
  // What no one saw is dropped unexecuted: the fill then finds fewer blocks drawn on.
  if (g.snapshots.enabled()) {
    settle();
    g.snapshots.take(g.canvas);
  } else {
    drop_log();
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
  if (!g.open || !text) return;
  Font* f = font();
  if (!f) return;
  justify(text, x, y);
  const int em = g.text_size < 0 ? -g.text_size : g.text_size;
  detail::Op& o = detail::log_next();
  o.kind = detail::Op::Text;
  o.rgb = palette(g.colour);
  o.a = x;
  o.b = y;
  o.c = static_cast<std::int32_t>(g.log_text.size());
  o.d = em == 0 ? 20 : em;
  o.aux = palette(g.back);
  g.log_text.append(text);
  g.log_text.push_back('\0');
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
  if (!g.open) return;
  detail::Op& o = detail::log_next();
  o = {detail::Op::Rect, palette(g.colour), left, top, right, bottom, 0};
}

void line(int x1, int y1, int x2, int y2) {
  if (!g.open) return;
  detail::Op& o = detail::log_next();
  o = {detail::Op::Line, palette(g.colour), x1, y1, x2, y2, 0};
}

std::uint32_t getpixel_rgb(int x, int y) {
  if (!g.open) return 0;
  settle();
  return g.canvas.get(x, y);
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

int getmaxx() { return g.open ? g.canvas.width() - 1 : -1; }
int getmaxy() { return g.open ? g.canvas.height() - 1 : -1; }

int bgi_getstring(int echo, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  buf[0] = '\0';
  if (!g.open) return 0;
  if (closed_raised()) return -1;
  settle_for_wait();  // the reply's echo draws straight onto the canvas, after what came before
  Font* f = font();
  Backend& b = *g.backend;
  b.begin_reply();
  const int h = f ? f->height() : 0;
  const int caret_w = h >= 32 ? 2 : 1;
  auto show_caret = [&] { b.caret(true, g.cpx, g.cpy + h / 4, caret_w, h / 2); };
  const std::uint32_t fg = palette(g.colour), bg = palette(g.back);
  show_caret();
  int n = 0;
  for (;;) {
    const int key = b.next_key();
    if (key < 0) {
      buf[n] = '\0';
      b.caret(false, 0, 0, 0, 0);
      b.end_reply(buf, n, true);
      raise_closed();
      return -1;
    }
    if (key == 13) {
      buf[n] = '\0';
      b.caret(false, 0, 0, 0, 0);
      b.end_reply(buf, n, false);
      return n;
    }
    if (key == 8) {
      if (n == 0) continue;
      const unsigned char c = static_cast<unsigned char>(buf[--n]);
      if (echo && f && c >= 32 && c <= 126) {
        const char s[2] = {static_cast<char>(c), '\0'};
        g.cpx -= f->glyph(c).advance;
        f->draw(g.canvas, g.cpx, g.cpy, s, bg, bg);
      }
      show_caret();
      continue;
    }
    if (n >= size - 1) continue;  // the buffer is full: further keys are ignored
    buf[n++] = static_cast<char>(key);
    if (echo && f && key >= 32 && key <= 126) {
      const char s[2] = {static_cast<char>(key), '\0'};
      f->draw(g.canvas, g.cpx, g.cpy, s, fg, bg);
      g.cpx += f->glyph(static_cast<unsigned char>(key)).advance;
      show_caret();
    }
  }
}

void bgi_setwinname(const char* caption) {
  if (!g.open || !caption) return;
  char text[81];
  std::strncpy(text, caption, sizeof text - 1);  // a caption is at most 80 characters
  text[sizeof text - 1] = '\0';
  g.backend->set_caption(text);
}

int bgi_pause(int ms) {
  if (g.open) settle_for_wait();
  if (g.open && ms > 0 && !closed_raised()) g.backend->wait(ms);
  detail::events_due.store(true);
  return bgi_yield();
}

void set_headless_streams(std::FILE* in, std::FILE* out) {
  g.in = in;
  g.out = out;
  if (g.backend_headless && !g.open) g.backend.reset();
}

bool save_png(const char* path) {
  std::string error;
  if (g.open) settle();
  return g.open && path && write_png(g.canvas, path, error);
}

}  // namespace kit
