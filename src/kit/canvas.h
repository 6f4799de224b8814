// SPDX-License-Identifier: GPL-3.0-or-later
// The software canvas: the client area as 32-bit pixels (0x00RRGGBB), the one truth that
// every drawing call writes and every backend shows.
//
// Pixels are written and read through relaxed atomic references: the window backend copies
// the canvas on its own thread while the program draws. On x86 these are plain moves. The
// one bulk write, fill, and the one bulk read on the drawing thread, read_rows, use plain
// wide accesses instead; each excludes the backend's copy by a lock, so no atomic reference
// to a pixel exists while they run. Every write notes
// its block of the row, so that a fill rewrites only what was drawn on since the last one.
// Rows start on 64-byte boundaries (a row stride of whole 16-pixel blocks), so that a block
// of 16 pixels is one cache line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kit::internal {

// The standard 16-colour palette, by colour index.
inline constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

inline std::uint32_t palette(int colour) { return kPalette[colour & 15]; }

// A pixel's store and load, relaxed atomic (the window backend copies on its own thread).
// The browser edition has one thread, and its library no atomic_ref: plain moves there.
inline void store_pixel(std::uint32_t& p, std::uint32_t rgb) {
#if defined(__EMSCRIPTEN__) && !defined(__cpp_lib_atomic_ref)
  p = rgb;
#else
  std::atomic_ref<std::uint32_t>(p).store(rgb, std::memory_order_relaxed);
#endif
}
inline std::uint32_t load_pixel(const std::uint32_t& p) {
#if defined(__EMSCRIPTEN__) && !defined(__cpp_lib_atomic_ref)
  return p;
#else
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(p))
      .load(std::memory_order_relaxed);
#endif
}

class Canvas {
 public:
  void resize(int width, int height, std::uint32_t rgb);
  int width() const { return w_; }
  int height() const { return h_; }

  bool inside(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(w_) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(h_);
  }
  // Writes one pixel; outside the canvas nothing happens.
  void put(int x, int y, std::uint32_t rgb) {
    if (!inside(x, y)) return;
    put_inside(x, y, rgb);
    mark();
  }
  // Writes a pixel known to be inside; the caller marks the canvas changed.
  void put_inside(int x, int y, std::uint32_t rgb) {
    touch(x, y);
    put_in_touched(x, y, rgb);
  }
  // Writes a pixel inside, to be passed to touch_box before the next fill; the caller marks
  // the canvas changed. For straight lines, which note their box once.
  void put_in_touched(int x, int y, std::uint32_t rgb) {
    store_pixel(px_[static_cast<std::size_t>(y) * stride_ + x], rgb);
  }
  // Writes the n pixels from (x, y) rightward, all inside, as colours[level[i]]; the same
  // terms as put_in_touched (put_run_inside notes the run itself).
  void put_run(int x, int y, const std::uint8_t* level, int n, const std::uint32_t* colours) {
    std::uint32_t* p = px_ + static_cast<std::size_t>(y) * stride_ + x;
    for (int i = 0; i < n; ++i) store_pixel(p[i], colours[level[i]]);
  }
  // put_run for a run that notes its own blocks; the caller marks the canvas changed. For
  // text: only the blocks that its glyphs cover are cleared at the next fill.
  void put_run_inside(int x, int y, const std::uint8_t* level, int n,
                      const std::uint32_t* colours) {
    const int b0 = x >> shift_, b1 = (x + n - 1) >> shift_;
    touched_[y] |= (~std::uint64_t{0} >> (63 - (b1 - b0))) << b0;
    put_run(x, y, level, n, colours);
  }
  // Notes the pixels from (x0, y0) to (x1, y1), clipped to the canvas, as drawn on.
  void touch_box(int x0, int y0, int x1, int y1);
  std::uint32_t get(int x, int y) const {
    if (!inside(x, y)) return 0;
    return load_pixel(px_[static_cast<std::size_t>(y) * stride_ + x]);
  }
  // Sets every pixel. Only the blocks drawn on since the last fill of the same colour are
  // written: the live display clears the window every two panels, and most of it is still
  // background then.
  void fill(std::uint32_t rgb);
  // Calls f(y, row, touched) for every row in order, row pointing at its width() pixels.
  // Bit b of touched is set when the pixels b << block_shift() ... ((b + 1) << block_shift())
  // - 1 of the row may have been drawn on since the last fill; every pixel of a block whose
  // bit is clear has the colour clean(). For the drawing thread itself, which is the only
  // writer: the presenter's copy is shut out while f runs, so the pixels are read with plain
  // loads, as wide as the reader likes.
  template <class F>
  void read_rows(F&& f) const {
    std::lock_guard lk(bulk_);
    for (int y = 0; y < h_; ++y)
      f(y, static_cast<const std::uint32_t*>(px_ + static_cast<std::size_t>(y) * stride_),
        touched_[static_cast<std::size_t>(y)]);
  }
  int block_shift() const { return shift_; }
  std::uint32_t clean() const { return clean_; }
  // Copies row y into dst (width() pixels), pixel by pixel. For the drawing thread itself.
  void copy_row(int y, std::uint32_t* dst) const;
  // Copies every row, row y to base + y * pitch; safe on another thread while the program
  // draws (a fill waits for the copy to end, or the copy for the fill).
  void copy_rows(std::uint8_t* base, int pitch) const;

  // Raised by every change, lowered by the presenter before it copies.
  void mark() {
    if (!dirty_.load(std::memory_order_relaxed)) dirty_.store(true, std::memory_order_relaxed);
  }
  std::atomic<bool>& dirty() { return dirty_; }

 private:
  // Pixel (x, y) has been drawn on since the last fill: bit x >> shift_ of touched_[y].
  void touch(int x, int y) { touched_[y] |= std::uint64_t{1} << (x >> shift_); }

  int w_ = 0, h_ = 0;
  int stride_ = 0;                      // pixels from one row's start to the next's
  std::vector<std::uint32_t> store_;    // the pixels, with room to align the first row
  std::uint32_t* px_ = nullptr;         // row 0, 64-byte aligned, in store_
  std::vector<std::uint64_t> touched_;  // one mask of blocks per row; the drawing thread's
  int shift_ = 4;                       // blocks of 1 << shift_ pixels, at most 64 a row
  std::uint32_t clean_ = 0;             // the colour of every pixel not touched
  std::atomic<bool> dirty_{false};
  mutable std::mutex bulk_;  // held by fill, read_rows and copy_rows
};

// One-pixel lines with both end points, and rectangle outlines with their corners.
void draw_line(Canvas& c, int x1, int y1, int x2, int y2, std::uint32_t rgb);
void draw_rectangle(Canvas& c, int left, int top, int right, int bottom, std::uint32_t rgb);

}  // namespace kit::internal
