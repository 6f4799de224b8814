// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/png_encoder.h"

#include <cerrno>
#include <csetjmp>

namespace kit::internal {

namespace {

void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, out->f) != length) {
    out->error = errno ? errno : EIO;
    png_error(png, "write failed");
  }
}

void flush_data(png_structp) {}

int depth_of(const Image& image) {
  if (!image.indexed) return 8;
  const std::size_t n = image.palette.size();
  return n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
}

// Row y in the form the PNG holds it.
const png_byte* row_of(const Image& image, int depth, int y, Scratch& s) {
  const std::size_t w = static_cast<std::size_t>(image.width);
  png_byte* row = s.row.data();
  if (!image.indexed) {
    const std::uint32_t* in = image.px.data() + w * y;
    for (std::size_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<png_byte>(in[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(in[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(in[x]);
    }
    return row;
  }
  const png_byte* in = image.index.data() + w * y;
  if (depth == 8) return in;
  // Packed from the high bits down, the leftmost pixel first.
  const int per_byte = 8 / depth;
  std::memset(row, 0, (w + per_byte - 1) / per_byte);
  for (std::size_t x = 0; x < w; ++x)
    row[x / per_byte] |=
        static_cast<png_byte>(in[x] << (8 - depth - static_cast<int>(x % per_byte) * depth));
  return row;
}

// Everything that can fail inside libpng, which reports failure by longjmp to `png`'s buffer.
void write_image(png_structp png, png_infop info, const Image& image, Output& out, Scratch& s) {
  const int depth = depth_of(image);
  s.row.resize(static_cast<std::size_t>(image.width) * (image.indexed ? 1 : 3));
  png_set_write_fn(png, &out, write_data, flush_data);
  png_set_compression_level(png, 1);
  // Every index is below the palette's size by construction; libpng's check of each byte
  // would cost as much as the deflate of the rows.
  png_set_check_for_invalid_index(png, 0);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), depth,
               image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.indexed)
    png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_byte*>(row_of(image, depth, y, s)));
  png_write_end(png, nullptr);
}

}  // namespace

bool encode(const Image& image, Output& out, Scratch& s) {
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                              &s.blocks, Blocks::allocate, Blocks::release);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  write_image(png, info, image, out, s);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace kit::internal
