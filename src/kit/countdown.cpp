// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's countdown: the page has no thread to raise the flag that bgi_yield reads,
// so the yields are counted down instead, the clock read every few milliseconds and the page
// given a turn about every 16 ms.
#include <emscripten.h>

#include "kit/graphics_state.h"

namespace kit {

namespace detail {
int yield_countdown = 1;
}  // namespace detail

namespace internal {

namespace {
constexpr double kCheckMs = 4;  // how often the countdown reads the clock
constexpr double kTurnMs = 16;  // how often the page gets a turn during the runs
int counted = 1;                // the yields that the current countdown counts
double last_check = 0, last_turn = 0;
}  // namespace

// Sets the next countdown to run out about kCheckMs later at the rate just measured.
void count_down() {
  const double now = emscripten_get_now();
  const double elapsed = now - last_check;
  double next = elapsed > 0 ? counted * kCheckMs / elapsed : counted * 2.0;
  if (next < 1) next = 1;
  if (next > (1 << 20)) next = 1 << 20;
  counted = detail::yield_countdown = static_cast<int>(next);
  last_check = now;
  if (now - last_turn < kTurnMs || window_state() != WindowState::Open || !g.backend) return;
  seen_canvas();
  g.backend->give_turn();
  last_check = last_turn = emscripten_get_now();
}

}  // namespace internal

}  // namespace kit
