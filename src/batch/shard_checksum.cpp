// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <ostream>

#include "batch/shards.h"
#include "batch/stop.h"

namespace kirveth::batch {

// 64-bit FNV-1a of the document's compact text without the checksum field. It finds a
// document edited by hand or damaged on the way; it is no signature. The text is hashed as it
// is made, never held whole.
std::string ShardChecksum(const nlohmann::ordered_json& document, const std::atomic<bool>* stop) {
  HashOutput hash(stop);
  std::ostream out(&hash);
  out.exceptions(std::ios::badbit);
  out << document;  // compact, as dump() writes it
  char text[32];
  std::snprintf(text, sizeof text, "fnv1a64:%016llx", hash.hash());
  return text;
}

}  // namespace kirveth::batch
