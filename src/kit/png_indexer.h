// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas in the form the PNG encoder takes: its colours as a palette with an index per
// pixel, read straight from the canvas's rows.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "kit/canvas.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kit::internal {

// The colours of an image in the order they first appear, with every pixel's index. The
// canvas mostly holds a few colours and the shades of its antialiased text, so the palette
// form is the usual one, and a quarter of the size of the pixels.
class Indexer {
 public:
  void start(std::vector<png_color>& palette) {
    palette.clear();
    std::fill(std::begin(key_), std::end(key_), 0u);
    last_ = ~0u;
    last_index_ = 0;
  }
  // Indexes n pixels into `index`; false once the image has more than 256 colours. Sixteen
  // pixels of the last colour are passed at a compare; other stretches of sixteen go pixel by
  // pixel through the table, with a test that is nearly always passed rather than one per
  // change of colour, since antialiased text changes colour every pixel or two.
  bool add(const std::uint32_t* px, std::size_t n, png_byte* index,
           std::vector<png_color>& palette) {
    std::uint32_t last = last_;
    png_byte last_index = last_index_;
    for (std::size_t i = 0; i < n;) {
#ifdef __SSE2__
      if (i + 16 <= n && same16(last, px + i)) {
        std::memset(index + i, last_index, 16);
        i += 16;
        continue;
      }
#endif
      for (const std::size_t end = std::min(n, i + 16); i < end; ++i) {
        const std::uint32_t c = px[i] & 0xFFFFFFu;
        const std::uint32_t slot = home(c);
        int found = value_[slot];
        if (key_[slot] != c + 1) [[unlikely]] {
          found = lookup(c, palette);
          if (found < 0) return false;
        }
        last = c;
        last_index = static_cast<png_byte>(found);
        index[i] = last_index;
      }
    }
    last_ = last;
    last_index_ = last_index;
    return true;
  }
  // Indexes n pixels of the one colour c.
  bool add_run(std::uint32_t c, std::size_t n, png_byte* index, std::vector<png_color>& palette) {
    c &= 0xFFFFFFu;
    if (c != last_) {
      const int found = lookup(c, palette);
      if (found < 0) return false;
      last_ = c;
      last_index_ = static_cast<png_byte>(found);
    }
    std::memset(index, last_index_, n);
    return true;
  }

 private:
#ifdef __SSE2__
  // Whether the 16 pixels from px all have colour c.
  static bool same16(std::uint32_t c, const std::uint32_t* px) {
    const __m128i colour = _mm_set1_epi32(0xFFFFFF);
    const __m128i last = _mm_set1_epi32(static_cast<int>(c));
    const auto differs = [&](int at) {
      return _mm_and_si128(
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at)), last), colour);
    };
    const __m128i d =
        _mm_or_si128(_mm_or_si128(differs(0), differs(4)), _mm_or_si128(differs(8), differs(12)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) == 0xFFFF;
  }
#endif

  static std::uint32_t home(std::uint32_t c) { return (c * 0x9E3779B1u) >> (32 - kBits); }

  // The index of colour c, entered in the palette when new; -1 when the palette is full.
  int lookup(std::uint32_t c, std::vector<png_color>& palette) {
    // Open addressing on colour + 1, so that 0 marks a free slot.
    std::uint32_t slot = home(c);
    while (key_[slot] != 0 && key_[slot] != c + 1) slot = (slot + 1) & (kSlots - 1);
    if (key_[slot] == 0) {
      if (palette.size() == 256) return -1;
      key_[slot] = c + 1;
      value_[slot] = static_cast<png_byte>(palette.size());
      palette.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                         static_cast<png_byte>(c)});
    }
    return value_[slot];
  }

  static constexpr int kBits = 10;
  static constexpr std::uint32_t kSlots = 1u << kBits;  // at most a quarter full
  std::uint32_t key_[kSlots];
  png_byte value_[kSlots];
  std::uint32_t last_ = ~0u;
  png_byte last_index_ = 0;
};

// One canvas as the encoder takes it: its palette and an index per pixel, or, with more than
// 256 colours, its pixels.
struct Image {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<png_color> palette;
  std::vector<png_byte> index;    // row after row, width entries each
  std::vector<std::uint32_t> px;  // the same, when not indexed
};

// Copies the canvas, indexing it row by row straight from its pixels, so that what goes to
// the encoder's thread is the small indexed form. Blocks that nothing has drawn on since the
// canvas was last cleared hold its clean colour and are not read at all: most of a canvas
// is background, and reading it all would cost more than the rest of the indexing.
void grab(const Canvas& canvas, Image& image, Indexer& indexer);

}  // namespace kit::internal
