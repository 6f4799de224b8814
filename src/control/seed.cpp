/*
 * Supplies the seed of a series, either one fixed for the whole execution or one derived from the
 * time passed in. SeedFromArguments reads and checks the command line and stores the result
 * through FixSeed; SeriesSeed then prefers that value, so the arguments must be read before the
 * first series starts.
 */
#include "control/seed.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/statistics.h"

namespace kirveth {

namespace {
std::optional<u32> fixed;
}  // namespace

void FixSeed(u32 seed) { fixed = seed; }

u32 SeriesSeed(double now) { return fixed ? *fixed : SeedFromClock(now); }

bool ParseSeed(std::string_view text, u32& seed) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  seed = static_cast<u32>(value);
  return true;
}

bool SeedFromArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "--seed") == 0) {
      // A --seed at the end of the line gets an empty value, which ParseSeed refuses.
      value = i + 1 < argc ? argv[++i] : "";
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      value = argv[i] + 7;
    } else {
      continue;
    }
    u32 seed = 0;
    if (!ParseSeed(value, seed)) {
      std::fprintf(stderr, "kirveth: --seed takes a number from 0 to 4294967295, not '%s'\n",
                   value);
      return false;
    }
    FixSeed(seed);
  }
  return true;
}

}  // namespace kirveth
