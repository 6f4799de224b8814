#include "kit/png_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kit::internal {

void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}


std::string write_temporary(const Image& image, const std::string& folder, Scratch& scratch,
                            std::string& error) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "/.kirveth-%ld-%u.png.part", static_cast<long>(getpid()),
                  serial.fetch_add(1, std::memory_order_relaxed));
    temp = folder + name;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return {};
  }
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    close(fd);
    unlink(temp.c_str());
    error = std::strerror(e);
    errno = e;
    return {};
  }
  static thread_local char buffer[1 << 16];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  Output out{f};
  const bool encoded = encode(image, out, scratch);
  const int write_error = out.error;
  const bool closed = std::fclose(f) == 0;
  const int close_error = errno;
  if (!encoded || !closed) {
    unlink(temp.c_str());
    int e = EIO;
    if (write_error != 0) {
      e = write_error;
      error = std::strerror(e);
    } else if (!closed) {
      e = close_error;
      error = std::strerror(e);
    } else {
      error = "the PNG encoder failed";
    }
    errno = e;
    return {};
  }
  return temp;
}


bool publish(const std::string& temp, const std::string& path) {
  if (link(temp.c_str(), path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // A filesystem without hard links: a rename that refuses to replace does the same.
  const int link_error = errno;
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EEXIST) errno = link_error;
  return false;
}


}  // namespace kit::internal
