// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing log: drawing calls that no one has seen yet, kept in order instead of drawn.
//
// putpixel, line, rectangle and outtextxy append an entry; the log is replayed onto the canvas,
// in order, where the canvas is about to be seen (DrawingLog::settle, which every reader of
// the canvas goes through), and dropped unexecuted by a clear that nothing saw. The live
// display's dot of every generation is then one store into the log.
//
// The log also carries the handshake with a presenter that shows the canvas from another
// thread: it must never show a canvas that lacks logged drawing, so it asks for a frame
// (ask_for_frame); the drawing thread settles at its next bgi_yield, reply, pause or other
// look at the canvas, and the kit then tells the presenter (Backend::frame_ready).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/canvas.h"

// The log is built at compile time (constinit) where the standard library can build a vector
// and a string so; the browser edition's library cannot, nor can clang 14 evaluate
// libstdc++'s constexpr string constructor, and there no static initialiser draws.
#if defined(__cpp_lib_constexpr_vector) && defined(__cpp_lib_constexpr_string) && \
    !defined(__clang__)
#define KIRVETH_LOG_CONSTEXPR constexpr
#define KIRVETH_LOG_CONSTINIT constinit
#else
#define KIRVETH_LOG_CONSTEXPR
#define KIRVETH_LOG_CONSTINIT
#endif

namespace kit::internal {

class Fonts;

class DrawingLog {
 public:
  // One drawing call, its colour resolved.
  struct Entry {
    enum Kind : std::uint8_t { Pixel, Line, Rect, Text };
    Kind kind;
    std::uint32_t rgb;  // the colour drawn, 0x00RRGGBB
    std::int32_t x1,
        y1;  // Pixel: the point; Line, Rect: the first corner; Text: the cell's top-left
    std::int32_t x2,
        y2;  // Line, Rect: the second corner; Text: where the text starts in texts_, and the em
    std::uint32_t background;  // Text: the colour behind the glyphs
  };
  static constexpr int kCapacity = 65536;  // replayed when full: memory stays bounded

  // `attention` is raised for the drawing thread's next bgi_yield when a frame is asked for.
  KIRVETH_LOG_CONSTEXPR explicit DrawingLog(std::atomic<bool>& attention) : attention_(attention) {}

  // Logging from now on, onto `canvas`, with text in `fonts`; the log starts empty.
  void start(Canvas& canvas, Fonts& fonts);
  // Logs nothing any more (closegraph); what was logged is dropped.
  void stop();
  bool recording() const { return canvas_ != nullptr; }

  // The drawing thread's calls. The caller checks recording() first.
  void pixel(int x, int y, std::uint32_t rgb) {
    Entry& e = next();
    e.kind = Entry::Pixel;
    e.rgb = rgb;
    e.x1 = x;
    e.y1 = y;
  }
  void line(int x1, int y1, int x2, int y2, std::uint32_t rgb) {
    next() = {Entry::Line, rgb, x1, y1, x2, y2, 0};
  }
  void rectangle(int left, int top, int right, int bottom, std::uint32_t rgb) {
    next() = {Entry::Rect, rgb, left, top, right, bottom, 0};
  }
  void text(int x, int y, const char* text, int em, std::uint32_t rgb, std::uint32_t background);

  // The canvas is about to be seen: puts the logged drawing onto it. Returns true when a
  // presenter asked for a frame since the last settle, and so must be told it is ready.
  bool settle() {
    if (count_) replay();
    return frame_asked_.load(std::memory_order_relaxed) &&
           frame_asked_.exchange(false, std::memory_order_acq_rel);
  }
  // Forgets the logged drawing unexecuted (a clear that nothing saw).
  void drop();

  // A presenter's calls, from any thread.
  // Drawing has been logged that is not on the canvas yet.
  bool pending() const { return pending_.load(std::memory_order_acquire); }
  // Asks the drawing thread to settle at its next chance.
  void ask_for_frame() {
    frame_asked_.store(true, std::memory_order_release);
    attention_.store(true, std::memory_order_release);
  }
  // A frame was asked for and the drawing thread has not settled since.
  bool frame_asked() const { return frame_asked_.load(std::memory_order_acquire); }

 private:
  Entry& next() {
    if (count_ == 0) [[unlikely]] {
      pending_.store(true, std::memory_order_relaxed);
    } else if (count_ == kCapacity) [[unlikely]] {
      make_room();
    }
    return entries_[static_cast<std::size_t>(count_++)];
  }
  void replay();     // every entry onto the canvas, in order; the log is then empty
  void make_room();  // replay when full, drawing still pending

  Canvas* canvas_ = nullptr;  // null while no window is open: nothing is logged
  Fonts* fonts_ = nullptr;
  std::vector<Entry> entries_;            // kCapacity entries while recording
  int count_ = 0;                         // entries logged and not yet replayed
  std::string texts_;                     // the texts of the Text entries, each ended by a zero
  std::atomic<bool> pending_{false};      // raised at the first entry, lowered when empty
  std::atomic<bool> frame_asked_{false};  // a presenter waits for the log to be replayed
  std::atomic<bool>& attention_;
};

}  // namespace kit::internal
