// The two ways of showing the canvas and taking keys. Both backends support:
//   - the display's size and colour count, the client area chosen by initgraph;
//   - the caption; the reply caret (window only; never part of the canvas);
//   - keys for a reply: one code at a time, 13 Enter, 8 Backspace, others as typed;
//   - the window closed (or input ended), reported through raise_closed().
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kit/canvas.h"
#include "kit/graphics.h"

namespace kit::internal {

// Marks the window as closed (the user closed it, input ended, or SIGINT/SIGTERM) and makes
// the next bgi_yield look. Safe from a signal handler and from any thread.
void raise_closed();
bool closed_raised();

class Backend {
 public:
  virtual ~Backend() = default;
  // The display: resolution and colour count. False with `error` if there is none.
  virtual bool display(std::int16_t& x, std::int16_t& y, std::int32_t& colors,
                       std::string& error) = 0;
  // Shows `canvas`, already sized to the client area, with the caption of `init`.
  virtual bool open(const bgi_initdata& init, Canvas& canvas, std::string& error) = 0;
  virtual void close() = 0;
  virtual void set_caption(const char* caption) = 0;
  // A line of text has been drawn (the headless backend writes it to standard output).
  virtual void text_drawn(const char*) {}
  // A reply begins: keys typed before now are dropped.
  virtual void begin_reply() = 0;
  // The caret: a bar of `w` by `h` pixels with its top-left corner at (x, y), or none.
  virtual void caret(bool visible, int x, int y, int w, int h) = 0;
  // Waits for the next key of the reply; -1 when the window was closed meanwhile.
  virtual int next_key() = 0;
  // The reply ended: `reply` is what was stored (n characters), `closed` if it ended so.
  virtual void end_reply(const char* /*reply*/, int /*n*/, bool /*closed*/) {}
  // Waits up to `ms` milliseconds, showing the canvas; returns early when closed.
  virtual void wait(int ms) = 0;
  // The logged drawing that the presenter asked for (detail::frame_wanted) is on the canvas.
  virtual void frame_ready() {}
  // During the runs, about every 16 ms: shows the canvas (the log replayed) and lets the
  // page handle its events, for a presenter that has no thread of its own.
  virtual void give_turn() {}
};

// A message box with one OK button, where the window system can show one.
void show_message_box(const char* text, const char* caption);

std::unique_ptr<Backend> make_headless(std::FILE* in, std::FILE* out);
// The web page's presenter (built with emscripten only).
std::unique_ptr<Backend> make_web();

// A display size "WIDTHxHEIGHT", both 1..32767 (KIRVETH_SCREEN, the page's ?screen=).
bool parse_screen(const char* s, int& w, int& h);
// Null when the window backend is not built in.
std::unique_ptr<Backend> make_window();

}  // namespace kit::internal
