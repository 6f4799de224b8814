// The kit's calls: state, drawing onto the canvas, replies, snapshots, signals.
#include "kit/graphics.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "kit/backend.h"
#include "kit/canvas.h"
#include "kit/drawing_log.h"
#include "kit/font.h"
#include "kit/headless.h"
#include "kit/snapshot.h"
#ifdef KIRVETH_HAVE_WINDOW
#include "kit/window.h"
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "kit/web.h"
#endif

namespace kit {

namespace detail {
constinit std::atomic<bool> attention{true};  // no window yet
KIRVETH_LOG_CONSTINIT internal::DrawingLog drawing_log{attention};
#ifdef __EMSCRIPTEN__
int yield_countdown = 1;
#endif
}  // namespace detail

namespace internal {

namespace {
std::atomic<WindowState> state{WindowState::NotOpen};
static_assert(std::atomic<WindowState>::is_always_lock_free, "raised from a signal handler");
}  // namespace

WindowState window_state() { return state.load(); }

void raise_closed() {
  WindowState s = state.load();
  while ((s == WindowState::Opening || s == WindowState::Open) &&
         !state.compare_exchange_weak(s, WindowState::Closed)) {
  }
  detail::attention.store(true);
}

bool closed() { return state.load() == WindowState::Closed; }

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
  int result = grNoInitGraph;
  std::string failure;  // the text for `result` after a failed initgraph
  std::unique_ptr<Backend> backend;  // the presenter, chosen once, kept until closegraph
  bool chosen = false;               // a presenter was chosen (backend may still be null)
  std::optional<Presenter> kind;     // which, when chosen by name
  std::FILE* in = nullptr;   // headless streams; null: standard input and output
  std::FILE* out = nullptr;
  Canvas canvas;  // read only through seen_canvas(), which settles the log first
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

DrawingLog& drawing_log() { return detail::drawing_log; }

// initgraph has opened the window and closegraph has not closed it: drawing reaches the
// canvas (also after the user closed the window).
bool drawing() {
  const WindowState s = state.load(std::memory_order_relaxed);
  return s == WindowState::Open || s == WindowState::Closed;
}

std::unique_ptr<Backend> make(Presenter presenter) {
  if (presenter == Presenter::Headless)
    return make_headless(g.in ? g.in : stdin, g.out ? g.out : stdout);
#ifdef __EMSCRIPTEN__
  if (presenter == Presenter::Web) return make_web();
#endif
#ifdef KIRVETH_HAVE_WINDOW
  if (presenter == Presenter::Window) return make_window();
#endif
  return nullptr;
}

// The presenter, chosen from the environment if none was chosen; null if the build lacks it.
Backend* presenter() {
  if (!g.chosen) choose_presenter(presenter_from_environment());
  return g.backend.get();
}

// Forgets the presenter, so that the next use chooses again.
void drop_presenter() {
  g.backend.reset();
  g.chosen = false;
  g.kind.reset();
}

// The em of the current text size, in pixels.
int em() {
  const int e = g.text_size < 0 ? -g.text_size : g.text_size;
  return e == 0 ? 20 : e;
}

Font* font() { return g.fonts.get(em()); }

void on_signal(int) { raise_closed(); }

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read of a reply returns and sees the state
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

// The canvas is about to be seen (read, written as a snapshot, shown while a reply or a
// pause waits, drawn on directly): every such point goes through here. The logged drawing
// is put onto it first, and a presenter that asked for a frame is told that it is ready.
Canvas& seen_canvas() {
  if (drawing_log().settle() && g.backend) g.backend->frame_ready();
  return g.canvas;
}

}  // namespace

Presenter presenter_from_environment() {
#ifdef __EMSCRIPTEN__
  return Presenter::Web;
#endif
  const char* h = std::getenv("KIRVETH_HEADLESS");
  return h && *h && std::strcmp(h, "0") != 0 ? Presenter::Headless : Presenter::Window;
}

bool choose_presenter(Presenter presenter) {
  if (state.load() != WindowState::NotOpen) return false;
  g.backend = make(presenter);
  g.chosen = true;
  g.kind = presenter;
  return true;
}

namespace internal {
bool use_backend(std::unique_ptr<Backend> backend) {
  if (state.load() != WindowState::NotOpen) return false;
  g.backend = std::move(backend);
  g.chosen = true;
  g.kind.reset();
  return true;
}
}  // namespace internal

namespace detail {
#ifdef __EMSCRIPTEN__
namespace {
constexpr double kCheckMs = 4;  // how often the countdown reads the clock
constexpr double kTurnMs = 16;  // how often the page gets a turn during the runs
int counted = 1;                // the yields that the current countdown counts
double last_check = 0, last_turn = 0;

// Reads the clock at the end of a countdown, sets the next one to run out about kCheckMs
// later at the rate just measured, and hands the page a turn when one is due.
void count_down() {
  const double now = emscripten_get_now();
  const double elapsed = now - last_check;
  double next = elapsed > 0 ? counted * kCheckMs / elapsed : counted * 2.0;
  if (next < 1) next = 1;
  if (next > (1 << 20)) next = 1 << 20;
  counted = yield_countdown = static_cast<int>(next);
  last_check = now;
  if (now - last_turn < kTurnMs || state.load() != WindowState::Open || !g.backend) return;
  seen_canvas();
  g.backend->give_turn();
  last_check = last_turn = emscripten_get_now();
}
}  // namespace
#endif

int yield_slow() {
#ifdef __EMSCRIPTEN__
  if (yield_countdown <= 0) count_down();
#endif
  attention.store(false);
  if (drawing_log.frame_asked()) seen_canvas();  // the presenter waits for a complete canvas
  if (state.load() == WindowState::Open) return 0;
  attention.store(true);  // every later yield looks again, and answers the same
  return 1;
}
}  // namespace detail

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
  state.store(WindowState::Opening);
  // Before the window can be seen: an interrupt from then on closes it as the user would.
  install_signals();
  if (!b->open(init, g.canvas, drawing_log(), error)) {
    restore_signals();
    drawing_log().stop();
    state.store(WindowState::NotOpen);
    fail(grNotDetected, error);
    return;
  }
  g.colour = g.back == 0 ? 15 : 0;
  g.text_size = -20;
  g.hjust = 0;
  g.vjust = 2;
  g.cpx = g.cpy = 0;
  g.snapshots.configure(std::getenv("KIRVETH_SNAPSHOTS"));
  // Open, unless a signal or the presenter closed it meanwhile.
  WindowState opening = WindowState::Opening;
  state.compare_exchange_strong(opening, WindowState::Open);
  g.result = grOk;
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
  if (drawing()) {
    g.snapshots.take(seen_canvas());
    g.snapshots.configure(nullptr);
    g.backend->close();
    restore_signals();
    drawing_log().stop();
    state.store(WindowState::NotOpen);
    detail::attention.store(true);
    g.result = grNoInitGraph;
  }
  drop_presenter();
}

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

int bgi_getstring(int echo, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  buf[0] = '\0';
  if (!drawing()) return 0;
  if (closed()) return -1;
  // The reply's echo draws straight onto the canvas, after what came before.
  Canvas& canvas = seen_canvas();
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
        f->draw(canvas, g.cpx, g.cpy, s, bg, bg);
      }
      show_caret();
      continue;
    }
    if (n >= size - 1) continue;  // the buffer is full: further keys are ignored
    buf[n++] = static_cast<char>(key);
    if (echo && f && key >= 32 && key <= 126) {
      const char s[2] = {static_cast<char>(key), '\0'};
      f->draw(canvas, g.cpx, g.cpy, s, fg, bg);
      g.cpx += f->glyph(static_cast<unsigned char>(key)).advance;
      show_caret();
    }
  }
}

void bgi_setwinname(const char* caption) {
  if (!drawing() || !caption) return;
  char text[81];
  std::strncpy(text, caption, sizeof text - 1);  // a caption is at most 80 characters
  text[sizeof text - 1] = '\0';
  g.backend->set_caption(text);
}

int bgi_pause(int ms) {
  if (!drawing()) return 1;
  seen_canvas();  // shown complete while the pause waits
  if (ms > 0 && !closed()) g.backend->wait(ms);
  return closed() ? 1 : 0;
}

void set_headless_streams(std::FILE* in, std::FILE* out) {
  g.in = in;
  g.out = out;
  // A headless presenter chosen and not yet open takes the new streams.
  if (g.kind == Presenter::Headless && state.load() == WindowState::NotOpen)
    choose_presenter(Presenter::Headless);
}

bool save_png(const char* path) {
  std::string error;
  return drawing() && path && write_png(seen_canvas(), path, error);
}

}  // namespace kit
