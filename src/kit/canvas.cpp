#include "canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kit::internal {

void Canvas::resize(int width, int height, std::uint32_t rgb) {
  w_ = width > 0 ? width : 0;
  h_ = height > 0 ? height : 0;
  px_.assign(static_cast<std::size_t>(w_) * h_, rgb);
  dirty_.store(true);
}

void Canvas::fill(std::uint32_t rgb) {
  if (px_.empty()) return;
  {
    // No atomic reference to a pixel outlives the call that made it, and copy_rows is shut
    // out, so plain stores touch nothing another thread reads: one row, then copies of it.
    std::lock_guard lk(bulk_);
    std::uint32_t* p = px_.data();
    std::fill_n(p, w_, rgb);
    const std::size_t row = static_cast<std::size_t>(w_) * sizeof *p;
    for (int y = 1; y < h_; ++y) std::memcpy(p + static_cast<std::size_t>(y) * w_, p, row);
  }
  mark();
}

void Canvas::copy_row(int y, std::uint32_t* dst) const {
  const std::uint32_t* row = px_.data() + static_cast<std::size_t>(y) * w_;
  for (int x = 0; x < w_; ++x)
    dst[x] = std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(row[x]))
                 .load(std::memory_order_relaxed);
}

void Canvas::copy_rows(std::uint8_t* base, int pitch) const {
  std::lock_guard lk(bulk_);
  for (int y = 0; y < h_; ++y)
    copy_row(y, reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * pitch));
}

void draw_line(Canvas& c, int x1, int y1, int x2, int y2, std::uint32_t rgb) {
  // Bresenham over the whole octant range; every step writes one pixel.
  const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (c.inside(x1, y1)) c.put_inside(x1, y1, rgb);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x1 += sx; }
    if (e2 <= dx) { err += dx; y1 += sy; }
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
