// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/canvas.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kit::internal {

namespace {

// Four pixels, stored by one instruction where the processor has 16-byte stores.
using Quad [[gnu::vector_size(16), gnu::may_alias]] = std::uint32_t;
constexpr int kLinePixels = 16;  // a cache line

// Sets the pixels from `p` (64-byte aligned) to `end`, a whole number of lines further on.
void fill_lines(std::uint32_t* p, std::uint32_t* end, std::uint32_t rgb) {
  const Quad v = {rgb, rgb, rgb, rgb};
  for (; p < end; p += kLinePixels)
    for (int i = 0; i < kLinePixels; i += 4) *reinterpret_cast<Quad*>(p + i) = v;
}

}  // namespace

void Canvas::resize(int width, int height, std::uint32_t rgb) {
  w_ = width > 0 ? width : 0;
  h_ = height > 0 ? height : 0;
  stride_ = (w_ + kLinePixels - 1) / kLinePixels * kLinePixels;
  store_.assign(static_cast<std::size_t>(stride_) * h_ + kLinePixels, rgb);
  const auto address = reinterpret_cast<std::uintptr_t>(store_.data());
  px_ = store_.data() + (kLinePixels - address / sizeof(std::uint32_t) % kLinePixels) % kLinePixels;
  // Blocks of 16 pixels (a cache line) where the row has room, wider on wide rows.
  shift_ = 4;
  while ((static_cast<long>(64) << shift_) < w_) ++shift_;
  touched_.assign(static_cast<std::size_t>(h_), 0);
  clean_ = rgb;
  dirty_.store(true);
}

void Canvas::touch_box(int x0, int y0, int x1, int y1) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= w_) x1 = w_ - 1;
  if (y1 >= h_) y1 = h_ - 1;
  if (x0 > x1 || y0 > y1) return;
  const int b0 = x0 >> shift_, b1 = x1 >> shift_;
  const std::uint64_t bits = (~std::uint64_t{0} >> (63 - (b1 - b0))) << b0;
  for (int y = y0; y <= y1; ++y) touched_[static_cast<std::size_t>(y)] |= bits;
}

void Canvas::fill(std::uint32_t rgb) {
  if (w_ == 0 || h_ == 0) return;
  {
    // No atomic reference to a pixel outlives the call that made it, and copy_rows is shut
    // out, so plain stores touch nothing another thread reads.
    std::lock_guard lk(bulk_);
    std::uint32_t* p = px_;
    if (rgb != clean_) {
      clean_ = rgb;
      fill_lines(p, p + static_cast<std::size_t>(stride_) * h_, rgb);
      std::fill(touched_.begin(), touched_.end(), 0);
    } else {
      // Each run of touched blocks in a row, written whole: the blocks are cache lines, and
      // the last may reach into the row's padding.
      for (int y = 0; y < h_; ++y) {
        std::uint64_t bits = touched_[static_cast<std::size_t>(y)];
        touched_[static_cast<std::size_t>(y)] = 0;
        std::uint32_t* row = p + static_cast<std::size_t>(y) * stride_;
        while (bits) {
          const int first = std::countr_zero(bits);
          const int run = std::countr_one(bits >> first);
          bits = first + run >= 64 ? 0 : bits & (~std::uint64_t{0} << (first + run));
          const int x0 = first << shift_;
          const int x1 = std::min(stride_, (first + run) << shift_);
          fill_lines(row + x0, row + x1, rgb);
        }
      }
    }
  }
  mark();
}

void Canvas::copy_row(int y, std::uint32_t* dst) const {
  const std::uint32_t* row = px_ + static_cast<std::size_t>(y) * stride_;
  for (int x = 0; x < w_; ++x) dst[x] = load_pixel(row[x]);
}

void Canvas::copy_rows(std::uint8_t* base, int pitch) const {
  std::lock_guard lk(bulk_);
  for (int y = 0; y < h_; ++y)
    copy_row(y, reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * pitch));
}

void draw_line(Canvas& c, int x1, int y1, int x2, int y2, std::uint32_t rgb) {
  if (x1 == x2 || y1 == y2) {
    // Frames and run marks: a row or a column, clipped once.
    int xa = std::min(x1, x2), xb = std::max(x1, x2), ya = std::min(y1, y2), yb = std::max(y1, y2);
    xa = std::max(xa, 0);
    ya = std::max(ya, 0);
    xb = std::min(xb, c.width() - 1);
    yb = std::min(yb, c.height() - 1);
    if (xa > xb || ya > yb) return;
    c.touch_box(xa, ya, xb, yb);
    for (int y = ya; y <= yb; ++y)
      for (int x = xa; x <= xb; ++x) c.put_in_touched(x, y, rgb);
    c.mark();
    return;
  }
  // Bresenham over the whole octant range; every step writes one pixel.
  const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (c.inside(x1, y1)) c.put_inside(x1, y1, rgb);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
  c.mark();
}

void draw_rectangle(Canvas& c, int left, int top, int right, int bottom, std::uint32_t rgb) {
  draw_line(c, left, top, right, top, rgb);
  draw_line(c, right, top, right, bottom, rgb);
  draw_line(c, right, bottom, left, bottom, rgb);
  draw_line(c, left, bottom, left, top, rgb);
}

}  // namespace kit::internal
