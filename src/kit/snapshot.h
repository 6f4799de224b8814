// PNG files of the canvas: on request, and numbered snapshots into KIRVETH_SNAPSHOTS.
#pragma once

#include <string>

#include "kit/canvas.h"

namespace kit::internal {

// Writes the canvas to `path`, which must not exist yet (never overwrites). On failure
// returns false with errno-style text in `error`.
bool write_png(const Canvas& canvas, const char* path, std::string& error);

// DIR/0001.png, 0002.png, ... in order; numbers whose file exists already are skipped
// (said once on standard error), so earlier screens are never overwritten.
class Snapshots {
 public:
  void configure(const char* dir);  // null or empty: off
  bool enabled() const { return !dir_.empty(); }
  void take(const Canvas& canvas);

 private:
  std::string dir_;
  int next_ = 1;
  bool told_skip_ = false;
};

}  // namespace kit::internal
