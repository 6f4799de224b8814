// SPDX-License-Identifier: GPL-3.0-or-later
// The browser edition writes no PNG files: it has no libpng and no folder of the user's to
// write into. Snapshots stay off and save_png fails, saying so.
#include <cerrno>
#include <cstdio>

#include "kit/snapshot.h"

namespace kit::internal {

bool write_png(const Canvas&, const char*, std::string& error) {
  error = "this build writes no PNG files";
  errno = ENOTSUP;
  return false;
}

struct Snapshots::Writer {};

Snapshots::Snapshots() = default;
Snapshots::~Snapshots() = default;

void Snapshots::configure(const char* dir) {
  if (dir && *dir) std::fprintf(stderr, "kirveth: this build takes no snapshots\n");
}

bool Snapshots::enabled() const { return false; }
void Snapshots::take(const Canvas&) {}
void Snapshots::wait() {}

}  // namespace kit::internal
