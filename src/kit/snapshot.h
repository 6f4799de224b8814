// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files of the canvas: on request, and numbered snapshots into KIRVETH_SNAPSHOTS.
//
// A file appears under its name only when it is complete: it is written under a temporary
// name in the same folder and then linked to its name, which fails on an existing name, so
// a failed write (a full disk, a file-size limit) leaves no partial file behind and no
// existing file is ever replaced.
#pragma once

#include <memory>
#include <string>

#include "kit/canvas.h"

namespace kit::internal {

// Writes the canvas to `path`, which must not exist yet (never overwrites). On failure
// returns false with errno-style text in `error`, and errno set (EEXIST: the name is taken).
bool write_png(const Canvas& canvas, const char* path, std::string& error);

// DIR/0001.png, 0002.png, ... in order (DIR and the missing folders above it are made);
// numbers whose file exists already are skipped (said once on standard error), so earlier
// screens are never overwritten. The canvas is copied when a snapshot is taken and encoded
// and written on a thread of its own, in the order taken; configure() and the destructor
// wait until every snapshot taken is on disk.
// A snapshot that cannot be written turns snapshots off, said once on standard error.
class Snapshots {
 public:
  Snapshots();
  ~Snapshots();
  Snapshots(const Snapshots&) = delete;
  Snapshots& operator=(const Snapshots&) = delete;

  void configure(const char* dir);  // null or empty: off
  bool enabled() const;
  void take(const Canvas& canvas);
  void wait();  // returns when every snapshot taken so far is written (or given up)

 private:
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace kit::internal
