// SPDX-License-Identifier: GPL-3.0-or-later
// Unsigned 128-bit numbers on every target. Where the compiler has `unsigned __int128` (the
// 64-bit targets, and WebAssembly) `u128` is that type; elsewhere (i386, armhf and the other
// 32-bit targets) it is U128Pair, two 64-bit words with the same operators. Both forms give
// the same results bit for bit, conversion to double included, so that a series, its sums
// and the streams of the long source are the same on every machine. U128Pair is compiled
// everywhere, so that a 64-bit build can check it against the compiler's type.
//
// What both forms offer: construction from a u64, MakeU128(hi, lo), High64, Low64, + and -
// (modulo 2^128), the bitwise operators, shifts by 0 to 127 bits, comparisons, a test
// against zero, MulWide (the whole 128-bit product of two u64) and ToDouble (rounded to the
// nearest double, ties to even).
#pragma once

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>

namespace kirveth {

using u64 = std::uint64_t;

struct U128Pair {
  u64 hi = 0, lo = 0;

  constexpr U128Pair() = default;
  constexpr U128Pair(u64 low) : lo(low) {}  // NOLINT: implicit, as an integer widens
  static constexpr U128Pair Words(u64 high, u64 low) {
    U128Pair x;
    x.hi = high;
    x.lo = low;
    return x;
  }

  explicit constexpr operator bool() const { return (hi | lo) != 0; }

  friend constexpr U128Pair operator+(U128Pair a, U128Pair b) {
    const u64 lo = a.lo + b.lo;
    return Words(a.hi + b.hi + (lo < a.lo ? 1u : 0u), lo);
  }
  friend constexpr U128Pair operator-(U128Pair a, U128Pair b) {
    return Words(a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo);
  }
  friend constexpr U128Pair operator&(U128Pair a, U128Pair b) {
    return Words(a.hi & b.hi, a.lo & b.lo);
  }
  friend constexpr U128Pair operator|(U128Pair a, U128Pair b) {
    return Words(a.hi | b.hi, a.lo | b.lo);
  }
  friend constexpr U128Pair operator^(U128Pair a, U128Pair b) {
    return Words(a.hi ^ b.hi, a.lo ^ b.lo);
  }
  friend constexpr U128Pair operator~(U128Pair a) { return Words(~a.hi, ~a.lo); }
  // Shifts by 0 to 127 bits, as the compiler's type defines them.
  friend constexpr U128Pair operator<<(U128Pair a, int n) {
    if (n == 0) return a;
    if (n >= 64) return Words(a.lo << (n - 64), 0);
    return Words((a.hi << n) | (a.lo >> (64 - n)), a.lo << n);
  }
  friend constexpr U128Pair operator>>(U128Pair a, int n) {
    if (n == 0) return a;
    if (n >= 64) return Words(0, a.hi >> (n - 64));
    return Words(a.hi >> n, (a.lo >> n) | (a.hi << (64 - n)));
  }
  friend constexpr bool operator==(U128Pair a, U128Pair b) = default;
  friend constexpr std::strong_ordering operator<=>(U128Pair a, U128Pair b) {
    if (a.hi != b.hi) return a.hi <=> b.hi;
    return a.lo <=> b.lo;
  }

  constexpr U128Pair& operator+=(U128Pair b) { return *this = *this + b; }
  constexpr U128Pair& operator-=(U128Pair b) { return *this = *this - b; }
  constexpr U128Pair& operator&=(U128Pair b) { return *this = *this & b; }
  constexpr U128Pair& operator|=(U128Pair b) { return *this = *this | b; }
  constexpr U128Pair& operator^=(U128Pair b) { return *this = *this ^ b; }
  constexpr U128Pair& operator<<=(int n) { return *this = *this << n; }
  constexpr U128Pair& operator>>=(int n) { return *this = *this >> n; }
};

constexpr U128Pair MakeU128Pair(u64 hi, u64 lo) { return U128Pair::Words(hi, lo); }
constexpr u64 High64(U128Pair x) { return x.hi; }
constexpr u64 Low64(U128Pair x) { return x.lo; }

// a * b from four 32 x 32 -> 64 products, which every target has.
constexpr U128Pair MulWidePair(u64 a, u64 b) {
  const u64 a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // The middle column: below 3 * 2^32, so it does not overflow.
  const u64 middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return U128Pair::Words(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                         (middle << 32) | (p00 & 0xFFFFFFFFu));
}

// Rounded to the nearest double, ties to even, with integer operations alone: the 53 high
// bits, rounded by the bits below them, then scaled by a power of two, both exact. No
// rounding of the target's floating point takes part (the x87's wider registers included).
inline double ToDouble(U128Pair x) {
  const int width = x.hi != 0 ? 128 - std::countl_zero(x.hi) : 64 - std::countl_zero(x.lo);
  if (width <= 53) return static_cast<double>(x.lo);  // exact
  const int dropped = width - 53;
  u64 mantissa = Low64(x >> dropped);
  const U128Pair rest = x - (U128Pair{mantissa} << dropped);
  const U128Pair half = U128Pair{1} << (dropped - 1);
  if (rest > half || (rest == half && (mantissa & 1u) != 0)) ++mantissa;  // 2^53 at most
  return std::ldexp(static_cast<double>(mantissa), dropped);
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 U128Native;

constexpr U128Native MakeU128Native(u64 hi, u64 lo) { return (U128Native{hi} << 64) | lo; }
constexpr u64 High64(U128Native x) { return static_cast<u64>(x >> 64); }
constexpr u64 Low64(U128Native x) { return static_cast<u64>(x); }
constexpr U128Native MulWideNative(u64 a, u64 b) { return U128Native{a} * b; }
inline double ToDouble(U128Native x) { return static_cast<double>(x); }

using u128 = U128Native;
constexpr u128 MakeU128(u64 hi, u64 lo) { return MakeU128Native(hi, lo); }
constexpr u128 MulWide(u64 a, u64 b) { return MulWideNative(a, b); }
#else
using u128 = U128Pair;
constexpr u128 MakeU128(u64 hi, u64 lo) { return MakeU128Pair(hi, lo); }
constexpr u128 MulWide(u64 a, u64 b) { return MulWidePair(a, b); }
#endif

}  // namespace kirveth
