// SPDX-License-Identifier: GPL-3.0-or-later
// The kit's own state behind the calls of kit/graphics.h, shared by the files that carry
// them out: the drawing calls (graphics.cpp), the reply editor (reply.cpp), the presenter's
// choice (presenter.cpp), the signals (signals.cpp) and the web page's countdown
// (countdown.cpp).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "kit/backend.h"
#include "kit/canvas.h"
#include "kit/drawing_log.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/snapshot.h"

namespace kit::internal {

// The status codes that graphresult returns.
enum : int {
  grOk = 0,
  grNoInitGraph = -1,
  grNotDetected = -2,
  grFontNotFound = -8,
};

struct State {
  int result = grNoInitGraph;
  std::string failure;               // the text for `result` after a failed initgraph
  std::unique_ptr<Backend> backend;  // the presenter, chosen once, kept until closegraph
  bool chosen = false;               // a presenter was chosen (backend may still be null)
  std::optional<Presenter> kind;     // which, when chosen by name
  std::FILE* in = nullptr;           // headless streams; null: standard input and output
  std::FILE* out = nullptr;
  Canvas canvas;  // read only through seen_canvas(), which settles the log first
  Fonts fonts;
  Snapshots snapshots;
  int colour = 0;
  int back = 15;
  int text_size = -20;
  int hjust = 0, vjust = 2;
  int cpx = 0, cpy = 0;
  TextObserver text_observer = nullptr;  // see observe_text
  void* text_observer_context = nullptr;
};
// Never destroyed: the presenter's and the snapshots' threads are ended by closegraph, or at
// exit by close_at_exit on the thread that ends the program, never by a destructor of static
// state, which could run on one of those threads itself.
extern State& g;

// Registered with atexit by the first initgraph: a window still open is closed and the
// snapshots taken are written, as closegraph does, without its last snapshot.
void close_at_exit();

// Sets the window's state: initgraph and closegraph only (the presenter and the signals
// close it through raise_closed).
void set_window_state(WindowState s);
// Opening becomes Open, unless a signal or the presenter closed the window meanwhile.
void open_window_state();

inline DrawingLog& drawing_log() { return detail::drawing_log; }

// initgraph has opened the window and closegraph has not closed it: drawing reaches the
// canvas (also after the user closed the window).
bool drawing();

// The canvas is about to be seen (read, written as a snapshot, shown while a reply or a
// pause waits, drawn on directly): every such point goes through here. The logged drawing
// is put onto it first, and a presenter that asked for a frame is told that it is ready.
Canvas& seen_canvas();

// The em of the current text size, in pixels, and its font (null when none was found).
int em();
Font* font();

// presenter.cpp: the presenter, chosen from the environment if none was chosen (null if
// the build lacks it); and forgetting it, so that the next use chooses again.
Backend* presenter();
void drop_presenter();

// signals.cpp: SIGINT and SIGTERM close the window as the user would, from initgraph's
// opening until closegraph, when the handlers before are put back.
void install_signals();
void restore_signals();

#ifdef __EMSCRIPTEN__
// countdown.cpp: reads the clock at the end of a countdown of the yields, sets the next
// one, and hands the page a turn when one is due.
void count_down();
#endif

}  // namespace kit::internal
