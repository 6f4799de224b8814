// SPDX-License-Identifier: GPL-3.0-or-later
// The window's state, the flag that bgi_yield reads, and the kit's state behind its calls.
#include "kit/graphics_state.h"

namespace kit {

namespace detail {
constinit std::atomic<bool> attention{true};  // no window yet
KIRVETH_LOG_CONSTINIT internal::DrawingLog drawing_log{attention};
}  // namespace detail

namespace internal {

namespace {
std::atomic<WindowState> state{WindowState::NotOpen};
static_assert(std::atomic<WindowState>::is_always_lock_free, "raised from a signal handler");
}  // namespace

State& g = *new State;

WindowState window_state() { return state.load(); }

void set_window_state(WindowState s) { state.store(s); }

void open_window_state() {
  WindowState opening = WindowState::Opening;
  state.compare_exchange_strong(opening, WindowState::Open);
}

void raise_closed() {
  WindowState s = state.load();
  while ((s == WindowState::Opening || s == WindowState::Open) &&
         !state.compare_exchange_weak(s, WindowState::Closed)) {
  }
  detail::attention.store(true);
}

bool closed() { return state.load() == WindowState::Closed; }

bool drawing() {
  const WindowState s = state.load(std::memory_order_relaxed);
  return s == WindowState::Open || s == WindowState::Closed;
}

Canvas& seen_canvas() {
  if (drawing_log().settle() && g.backend) g.backend->frame_ready();
  return g.canvas;
}

int em() {
  const int e = g.text_size < 0 ? -g.text_size : g.text_size;
  return e == 0 ? 20 : e;
}

Font* font() { return g.fonts.get(em()); }

}  // namespace internal

namespace detail {
int yield_slow() {
#ifdef __EMSCRIPTEN__
  if (yield_countdown <= 0) internal::count_down();
#endif
  attention.store(false);
  // The presenter waits for a complete canvas.
  if (drawing_log.frame_asked()) internal::seen_canvas();
  if (internal::window_state() == internal::WindowState::Open) return 0;
  attention.store(true);  // every later yield looks again, and answers the same
  return 1;
}
}  // namespace detail

}  // namespace kit
