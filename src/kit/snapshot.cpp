#include "kit/snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kit::internal {

namespace {

bool write_to(const Canvas& canvas, std::FILE* f, std::uint32_t* row32, png_byte* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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
  png_init_io(png, f);
  png_set_IHDR(png, info, canvas.width(), canvas.height(), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < canvas.height(); ++y) {
    canvas.copy_row(y, row32);
    for (int x = 0; x < canvas.width(); ++x) {
      row[3 * x] = static_cast<png_byte>(row32[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(row32[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(row32[x]);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png(const Canvas& canvas, const char* path, std::string& error) {
  if (canvas.width() <= 0 || canvas.height() <= 0) {
    error = "the canvas is empty";
    errno = EINVAL;
    return false;
  }
  // Exclusive create: an existing file (or a link planted in its place) is left alone.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    error = std::strerror(errno);
    close(fd);
    unlink(path);
    return false;
  }
  std::vector<std::uint32_t> row32(static_cast<std::size_t>(canvas.width()));
  std::vector<png_byte> row(static_cast<std::size_t>(canvas.width()) * 3);
  const bool ok = write_to(canvas, f, row32.data(), row.data());
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    error = ok ? std::strerror(errno) : "the PNG encoder failed";
    unlink(path);
    errno = EIO;
    return false;
  }
  return true;
}

void Snapshots::configure(const char* dir) {
  dir_ = dir ? dir : "";
  next_ = 1;
  told_skip_ = false;
  if (dir_.empty()) return;
  struct stat st;
  if (stat(dir_.c_str(), &st) != 0 && mkdir(dir_.c_str(), 0777) != 0) {
    std::fprintf(stderr, "kirveth: snapshots are off: cannot create %s: %s\n", dir_.c_str(),
                 std::strerror(errno));
    dir_.clear();
  }
}

void Snapshots::take(const Canvas& canvas) {
  if (dir_.empty()) return;
  for (int tries = 0; tries < 100000; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.png", next_++);
    const std::string path = dir_ + name;
    std::string error;
    if (write_png(canvas, path.c_str(), error)) return;
    if (errno == EEXIST) {
      if (!told_skip_)
        std::fprintf(stderr, "kirveth: %s exists already; snapshots go to the next free numbers\n",
                     path.c_str());
      told_skip_ = true;
      continue;
    }
    std::fprintf(stderr, "kirveth: snapshots are off: cannot write %s: %s\n", path.c_str(),
                 error.c_str());
    dir_.clear();
    return;
  }
  dir_.clear();
}

}  // namespace kit::internal
