// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/png_indexer.h"

#include <bit>

namespace kit::internal {

// Turns the canvas into a palette and indexes in one pass, giving untouched blocks the clean
// colour without reading their pixels. Once a colour does not fit the palette, indexed goes false,
// the remaining rows are passed over and a second pass copies the plain pixels instead.
void grab(const Canvas& canvas, Image& image, Indexer& indexer) {
  image.width = canvas.width();
  image.height = canvas.height();
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::size_t pixels = w * static_cast<std::size_t>(image.height);
  image.index.resize(pixels);
  image.indexed = true;
  indexer.start(image.palette);
  const std::size_t block = std::size_t{1} << canvas.block_shift();
  canvas.read_rows([&](int y, const std::uint32_t* px, std::uint64_t touched) {
    png_byte* index = image.index.data() + w * y;
    // Runs of blocks drawn on, and runs of clean ones, in turn.
    std::size_t x = 0;
    while (x < w && image.indexed) {
      const int b = static_cast<int>(x / block);
      const std::uint64_t from = b < 64 ? touched >> b : 0;
      const bool drawn = from & 1u;
      // With touched = 0b0110, 16-pixel blocks and w = 64: 16 clean pixels, then 32 drawn, then 16
      // clean, where countr_zero(0) = 64 blocks is cut to the row's end by min.
      const int blocks = drawn ? std::countr_one(from) : std::countr_zero(from);
      const std::size_t n = std::min(static_cast<std::size_t>(blocks) * block, w - x);
      image.indexed = drawn ? indexer.add(px + x, n, index + x, image.palette)
                            : indexer.add_run(canvas.clean(), n, index + x, image.palette);
      x += n;
    }
  });
  if (image.indexed) return;
  image.px.resize(pixels);
  canvas.read_rows([&](int y, const std::uint32_t* px, std::uint64_t) {
    std::memcpy(image.px.data() + w * y, px, w * sizeof *px);
  });
}

}  // namespace kit::internal
