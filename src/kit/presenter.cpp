// SPDX-License-Identifier: GPL-3.0-or-later
// Which presenter shows the canvas: chosen once, by name, by a caller's own backend or from
// the environment, and kept until closegraph.
#include <cstdlib>
#include <cstring>

#include "kit/graphics_state.h"
#include "kit/headless.h"
#ifdef KIRVETH_HAVE_WINDOW
#include "kit/window.h"
#endif
#ifdef __EMSCRIPTEN__
#include "kit/web.h"
#endif

namespace kit {

namespace {

using namespace internal;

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

}  // namespace

Presenter presenter_from_environment() {
#ifdef __EMSCRIPTEN__
  return Presenter::Web;
#endif
  const char* h = std::getenv("KIRVETH_HEADLESS");
  return h && *h && std::strcmp(h, "0") != 0 ? Presenter::Headless : Presenter::Window;
}

bool choose_presenter(Presenter presenter) {
  if (window_state() != WindowState::NotOpen) return false;
  g.backend = make(presenter);
  g.chosen = true;
  g.kind = presenter;
  return true;
}

void set_headless_streams(std::FILE* in, std::FILE* out) {
  g.in = in;
  g.out = out;
  // A headless presenter chosen and not yet open takes the new streams.
  if (g.kind == Presenter::Headless && window_state() == WindowState::NotOpen)
    choose_presenter(Presenter::Headless);
}

namespace internal {

bool use_backend(std::unique_ptr<Backend> backend) {
  if (window_state() != WindowState::NotOpen) return false;
  g.backend = std::move(backend);
  g.chosen = true;
  g.kind.reset();
  return true;
}

Backend* presenter() {
  if (!g.chosen) choose_presenter(presenter_from_environment());
  return g.backend.get();
}

void drop_presenter() {
  g.backend.reset();
  g.chosen = false;
  g.kind.reset();
}

}  // namespace internal

}  // namespace kit
