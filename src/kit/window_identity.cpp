// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/window_identity.h"

#include <png.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifndef KIRVETH_ICON_PATH
#define KIRVETH_ICON_PATH "/usr/share/icons/hicolor/64x64/apps/kirveth.png"
#endif

namespace kit::internal {

void set_window_class() {
  ::setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClass, 0);
}

std::vector<std::string> window_icon_paths() {
  std::vector<std::string> paths{KIRVETH_ICON_PATH};
  char exe[PATH_MAX];
  // readlink puts no zero byte at the end, so the string is built from the returned length; on
  // failure it returns -1 and the installed path stays the only candidate.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<std::size_t>(n));
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos) paths.push_back(dir.substr(0, slash + 1) + "kirveth.png");
  }
  return paths;
}

SDL_Surface* load_window_icon() {
  for (const std::string& path : window_icon_paths()) {
    png_image image;
    // libpng's simplified reader wants the structure zeroed, with just the version filled in,
    // before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) continue;
    // Set after the header is read, this makes libpng convert whatever the file holds to four
    // bytes per pixel, in the byte order of SDL_PIXELFORMAT_RGBA32.
    image.format = PNG_FORMAT_RGBA;
    // An icon, not a picture: anything larger than 1024 x 1024 is no icon of ours.
    if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
      png_image_free(&image);
      continue;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width),
                                       static_cast<int>(image.height), 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
      png_image_free(&image);
      return nullptr;
    }
    // On success libpng has released its own state, so the surface alone is left, for the caller
    // to free.
    if (png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr))
      return surface;
    png_image_free(&image);
    SDL_FreeSurface(surface);
  }
  return nullptr;
}

}  // namespace kit::internal
