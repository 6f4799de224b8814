// SPDX-License-Identifier: GPL-3.0-or-later
// The random sources of a series and the ways a draw is read.
//
// The program's source ("classic") is the generator below: every chance event takes exactly
// one draw R, the new generator state, and reads it with integer comparisons only. The
// helpers here are the definition; the reproduction loops use the same expressions on local
// copies so that the generator stays in a register. The long-period source ("xoshiro", see
// streams.h) reads its draws the same way, except that a pick reads its draw with PickBelow,
// exactly uniform at any population size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/wide.h"

namespace kirveth {

using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;

inline constexpr u32 kMultiplier = 69069u;
inline constexpr u32 kHalf = 2147483648u;     // even chance: first outcome below this
inline constexpr u32 kQuarter = 1073741824u;  // quarter chances: first outcome below this

// One step of the generator: state * 69069 + 1 modulo 2^32. The result is the draw R.
constexpr u32 Draw(u32& randint) {
  randint = randint * kMultiplier + 1u;
  return randint;
}

// Uniform position below n: the 22 high bits of R times n, keeping the 10 high bits of the
// 32-bit product. Exact for n up to 1024; beyond that the product wraps, by definition.
constexpr u32 UniformPosition(u32 r, u32 n) { return ((r >> 10) * n) >> 22; }

// A pick of the long source: a uniform position below n (n >= 1) from draws x, read as
// (x * n) >> 32 unless the low half of the product is below 2^32 mod n, in which case the pick
// reads the next draw instead. The values of x kept give every position exactly
// floor(2^32 / n) of them, so the pick is exactly uniform; it reads a second draw with a
// chance below n / 2^32, and only a product whose low half is below n can be refused.
constexpr u64 PickProduct(u32 x, u32 n) { return u64{x} * n; }
constexpr bool MayRefuse(u64 product, u32 n) { return static_cast<u32>(product) < n; }
constexpr bool Refused(u64 product, u32 n) { return static_cast<u32>(product) < (0u - n) % n; }
constexpr u32 PickedPosition(u64 product) { return static_cast<u32>(product >> 32); }

// The whole pick, its draws taken from next().
template <class Next>
constexpr u32 PickBelow(u32 n, Next&& next) {
  u64 product = PickProduct(next(), n);
  while (MayRefuse(product, n) && Refused(product, n)) product = PickProduct(next(), n);
  return PickedPosition(product);
}

// The source that a series draws from.
enum class RandomSource : unsigned char { Classic = 0, Xoshiro = 1 };

// Names for options, files and messages.
constexpr const char* RandomSourceName(RandomSource source) {
  return source == RandomSource::Classic ? "classic" : "xoshiro";
}
inline constexpr const char* kRandomSourceNames = "classic, xoshiro";
inline std::optional<RandomSource> RandomSourceNamed(std::string_view name) {
  if (name == "classic") return RandomSource::Classic;
  if (name == "xoshiro") return RandomSource::Xoshiro;
  return std::nullopt;
}

enum class Pick : unsigned char { G12 = 0, G11 = 1, G22 = 2 };

// Genotype of the individual at `position` among one sex ordered 12, 11, 22.
constexpr Pick PickByPosition(u32 position, u32 c12, u32 c11) {
  if (position < c12) return Pick::G12;
  if (position < c12 + c11) return Pick::G11;
  return Pick::G22;
}

// Number of leading entries of a threshold row that are below r (the search stops at the
// first entry >= r). Rows end in 4294967295, so the search always stops within the row.
constexpr u32 TableSearch(const u32* row, u32 r) {
  u32 k = 0;
  while (row[k] < r) ++k;
  return k;
}

// The generator k steps ahead is again an affine map: R(i+k) = a * R(i) + c.
struct Jump {
  u32 a = 1, c = 0;
};
constexpr Jump JumpAhead(u64 k) {
  Jump result;                 // identity
  Jump step{kMultiplier, 1u};  // one draw
  while (k != 0) {
    if (k & 1u) result = {result.a * step.a, result.c * step.a + step.c};
    step = {step.a * step.a, step.c * step.a + step.c};
    k >>= 1;
  }
  return result;
}
constexpr u32 Advance(u32 randint, u64 k) {
  const Jump j = JumpAhead(k);
  return j.a * randint + j.c;
}

}  // namespace kirveth
