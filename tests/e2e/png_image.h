// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a snapshot PNG into RGB pixels.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// Decodes a PNG through libpng's simplified interface into 8-bit RGB values that compare with ==,
// and reports a failed read as an Image of width 0, for which ok() is false.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kBlue{0, 0, 128};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row after row
  bool ok() const { return width > 0; }
  // There is no range check: x and y must lie inside an image that was read.
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline Image ReadPng(const std::string& path) {
  Image image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  // The format is set between the two calls, so that libpng converts whatever the file holds to
  // three bytes a pixel.
  png.format = PNG_FORMAT_RGB;
  std::vector<Rgb> pixels(static_cast<std::size_t>(png.width) * png.height);
  static_assert(sizeof(Rgb) == 3);
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return image;
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels = std::move(pixels);
  return image;
}

}  // namespace e2e
