// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two images pixel by pixel, so that a failure names where they first differ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// "" when `want` and `got` (rows of `width` pixels, 0x00RRGGBB) are equal; otherwise the
// first differing pixel, e.g. "pixel (12, 3): want 0xFFFFFF, got 0x000080", or the sizes.
// The rows are a region whose top-left pixel is (x0, y0) of the canvas.
inline std::string FirstDifferingPixel(const std::vector<std::uint32_t>& want,
                                       const std::vector<std::uint32_t>& got, int width, int x0 = 0,
                                       int y0 = 0) {
  char text[96];
  if (want.size() != got.size()) {
    std::snprintf(text, sizeof text, "%zu pixels, want %zu", got.size(), want.size());
    return text;
  }
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i]) {
      std::snprintf(text, sizeof text, "pixel (%d, %d): want 0x%06X, got 0x%06X",
                    x0 + static_cast<int>(i % static_cast<std::size_t>(width)),
                    y0 + static_cast<int>(i / static_cast<std::size_t>(width)),
                    static_cast<unsigned>(want[i]), static_cast<unsigned>(got[i]));
      return text;
    }
  return "";
}
