// SPDX-License-Identifier: GPL-3.0-or-later
// The presenter interface: what shows the canvas, takes keys and waits. The kit decides what
// is drawn; a presenter only shows it. One presenter is chosen once (choose_presenter, or the
// first BGI_GETVIDCAPS or initgraph) and kept until closegraph.
//
// Every presenter's header starts with a checklist of what it supports, in these terms:
//   - display: the resolution and colour count that initgraph fits the client area to;
//   - caption; caret (a bar at the reply's position, never part of the canvas);
//   - keys for a reply: one code at a time, 13 Enter, 8 Backspace, others as typed;
//   - closed: the user closed the window or input ended, told through raise_closed();
//   - frames: how the canvas reaches the screen (see DrawingLog for a presenter on its own
//     thread); message box.
//
// Threads: the kit calls every method on the drawing thread (the program's). A presenter
// with a thread of its own may call raise_closed(), closed() and the DrawingLog's presenter
// calls from it, and nothing else of the kit. When the kit calls begin_reply, caret,
// next_key, wait, frame_ready, message_box or close, the canvas holds everything drawn so
// far (the log was settled): a presenter on the drawing thread may show it then.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/canvas.h"
#include "kit/drawing_log.h"
#include "kit/graphics.h"

namespace kit::internal {

// The window's one state. NotOpen before initgraph and after closegraph; Opening while
// initgraph opens it; Open; Closed once the user closed it, its input ended, or SIGINT or
// SIGTERM arrived, until closegraph. Drawing reaches the canvas while Open or Closed.
enum class WindowState : std::uint8_t { NotOpen, Opening, Open, Closed };
WindowState window_state();

// The one place that closes the window: Opening or Open becomes Closed, and the next
// bgi_yield sees it. Safe from a signal handler and from any thread.
void raise_closed();
// The state is Closed. Safe from any thread.
bool closed();

class Backend {
 public:
  virtual ~Backend() = default;

  // The display: resolution and colour count. False with `error` if there is none.
  virtual bool display(std::int16_t& x, std::int16_t& y, std::int32_t& colors,
                       std::string& error) = 0;
  // Shows `canvas`, already sized to the client area, with the caption of `init`. `log`
  // holds the drawing not yet on the canvas (for a presenter that shows it from its own
  // thread). False with `error` when it cannot.
  virtual bool open(const bgi_initdata& init, Canvas& canvas, DrawingLog& log,
                    std::string& error) = 0;
  // Stops showing the canvas (closegraph); the presenter is destroyed next.
  virtual void close() = 0;
  virtual void set_caption(const char* caption) = 0;
  // A line of text has been drawn (the headless presenter writes it to its output).
  virtual void text_drawn(const char* /*text*/) {}

  // A reply of at most `most` characters begins (further keys are ignored): keys typed before
  // now are dropped.
  virtual void begin_reply(int most) = 0;
  // The caret: a bar of `w` by `h` pixels with its top-left corner at (x, y), or none.
  virtual void caret(bool visible, int x, int y, int w, int h) = 0;
  // Waits for the next key of the reply; -1 once closed(), or when its input ended (the kit
  // then raises closed).
  virtual int next_key() = 0;
  // The reply ended: `reply` is what was stored (n characters), `closed` if it ended so.
  virtual void end_reply(const char* /*reply*/, int /*n*/, bool /*closed*/) {}

  // Waits up to `ms` milliseconds, the canvas shown; returns early once closed().
  virtual void wait(int ms) = 0;
  // The frame asked for with DrawingLog::ask_for_frame is on the canvas. Called on the
  // drawing thread, at its next bgi_yield, reply, pause or other look at the canvas.
  virtual void frame_ready() {}
  // During the runs, about every 16 ms, for a presenter with no thread of its own (the web
  // page's): the canvas is settled; show it and let the page handle its events.
  virtual void give_turn() {}

  // A message box with one OK button, where one can be shown (the kit has written the text
  // to standard error already). Works before open and after a failed open.
  virtual void message_box(const char* /*text*/, const char* /*caption*/) {}
};

// Makes `backend` the presenter until closegraph, in place of the one that choose_presenter
// would make: for other presenters and for tests. Ignored (false) while a window is open.
bool use_backend(std::unique_ptr<Backend> backend);

}  // namespace kit::internal
