// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/png_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kit::internal {

// Encodes an image into a scratch file that ends up either complete and flushed or abandoned, with
// the reason in error and errno. The signal's disposition holds for the whole process and must be
// set before a write meets the limit.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a.png" the substr below would give an empty name.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_scratch(const Image& image, const std::string& folder, Scratch& scratch,
                   kirveth::NewFile& file, std::string& error) {
  if (auto e = file.OpenScratch(folder)) {
    error = *e;
    return false;
  }
  // The stream is still open after success and keeps using this buffer, so it cannot live on the
  // stack.
  static thread_local char buffer[1 << 16];
  std::setvbuf(file.file(), buffer, _IOFBF, sizeof buffer);
  Output out{file.file()};
  const bool encoded = encode(image, out, scratch);
  const int complete_error = encoded ? file.Flush() : 0;
  if (encoded && complete_error == 0) return true;
  int e = EIO;
  if (out.error != 0) {
    e = out.error;
    error = std::strerror(e);
  } else if (complete_error != 0) {
    e = complete_error;
    error = std::strerror(e);
  } else {
    error = "the PNG encoder failed";
  }
  file.Abandon();
  // Set last, since Abandon's cleanup may change errno.
  errno = e;
  return false;
}

}  // namespace kit::internal
