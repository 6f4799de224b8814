// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG of an image, encoded to an open file.
#pragma once

#include <cstdio>
#include <vector>

#include "kit/png_blocks.h"
#include "kit/png_indexer.h"

namespace kit::internal {

struct Output {
  std::FILE* f;
  int error = 0;  // errno of the first failed write
};

// The encoder's scratch, kept from one image to the next.
struct Scratch {
  std::vector<png_byte> row;
  Blocks blocks;
  Scratch() { blocks.reserve(); }
};

// Encodes the image to `out`: an indexed PNG of 1, 2, 4 or 8 bits when it has at most 256
// colours, else 8-bit RGB. Compression favours speed (no filter, the fastest deflate level),
// since a series writes thousands of these.
bool encode(const Image& image, Output& out, Scratch& s);

}  // namespace kit::internal
