// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/streams.h"

#include <algorithm>

namespace kirveth {
namespace {

// A polynomial over GF(2) of degree below 128: bit t is the coefficient of x^t.
struct Field {
  u128 low;  // the characteristic polynomial without its x^128 term

  // a * x modulo the characteristic polynomial.
  u128 times_x(u128 a) const {
    const bool carry = (a >> 127) != 0;
    a <<= 1;
    return carry ? a ^ low : a;
  }
  u128 multiply(u128 a, u128 b) const {
    u128 result = 0;
    for (int i = 127; i >= 0; --i) {
      result = times_x(result);
      if ((b >> i) & 1u) result ^= a;
    }
    return result;
  }
  // x^e modulo the characteristic polynomial.
  u128 power_of_x(u128 e) const {
    u128 result = 1, base = 2;
    for (; e != 0; e >>= 1) {
      if (e & 1u) result = multiply(result, base);
      base = multiply(base, base);
    }
    return result;
  }
};

constexpr u64 SplitMix64(u64& x) {
  u64 z = (x += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Where every stream's lanes are measured from: any state but zero; these are the first two
// outputs of SplitMix64 from 0, so that the words are well mixed.
constexpr Xoshiro128 MakeBase() {
  u64 x = 0;
  const u64 a = SplitMix64(x), b = SplitMix64(x);
  return {{static_cast<u32>(a), static_cast<u32>(a >> 32), static_cast<u32>(b),
           static_cast<u32>(b >> 32)}};
}
constexpr Xoshiro128 kBase = MakeBase();

// The generator's state map is linear over GF(2) with a primitive characteristic polynomial
// of degree 128 (its period is 2^128 - 1), so any one state bit, followed step by step, has
// that polynomial as its minimal one. Berlekamp-Massey finds it from 256 such bits.
Field CharacteristicPolynomial() {
  constexpr int kBits = 256;
  Xoshiro128 g = kBase;
  unsigned char bit[kBits];
  for (int i = 0; i < kBits; ++i) {
    bit[i] = g.s[0] & 1u;
    g.next();
  }
  unsigned char c[kBits + 1] = {1}, b[kBits + 1] = {1}, t[kBits + 1];
  int length = 0, shift = 1;
  for (int n = 0; n < kBits; ++n) {
    unsigned d = bit[n];
    for (int i = 1; i <= length; ++i) d ^= c[i] & bit[n - i];
    if (d == 0) {
      ++shift;
      continue;
    }
    std::copy(c, c + kBits + 1, t);
    for (int i = 0; i + shift <= kBits; ++i) c[i + shift] ^= b[i];
    if (2 * length <= n) {
      length = n + 1 - length;
      std::copy(t, t + kBits + 1, b);
      shift = 1;
    } else {
      ++shift;
    }
  }
  // Connection polynomial 1 + c1 x + ... + c128 x^128; the characteristic one is its
  // reciprocal, x^128 + c1 x^127 + ... + c128.
  u128 low = 0;
  for (int i = 1; i <= 128; ++i)
    if (c[i]) low |= u128{1} << (128 - i);
  return {low};
}

const Field& TheField() {
  static const Field field = CharacteristicPolynomial();
  return field;
}

// q(T) applied to the state, T being one step: the state x^k mod p describes.
Xoshiro128 Apply(u128 q, Xoshiro128 state) {
  Xoshiro128 acc{{0, 0, 0, 0}};
  for (int i = 0; i < 128; ++i) {
    if ((q >> i) & 1u)
      for (int w = 0; w < 4; ++w) acc.s[w] ^= state.s[w];
    state.next();
  }
  return acc;
}

Xoshiro128 Lane(const XoshiroLanes& lanes, u32 j) {
  return {{lanes.w[0][j], lanes.w[1][j], lanes.w[2][j], lanes.w[3][j]}};
}
void SetLane(XoshiroLanes& lanes, u32 j, const Xoshiro128& g) {
  for (int w = 0; w < 4; ++w) lanes.w[w][j] = g.s[w];
}

}  // namespace

Xoshiro128 JumpAhead(Xoshiro128 state, u64 k_hi, u64 k_lo) {
  const u128 k = MakeU128(k_hi, k_lo);
  return Apply(TheField().power_of_x(k), state);
}

XoshiroLanes StreamStart(u64 stream) {
  const Field& f = TheField();
  // Lane j of the stream: x^((16 * stream + j) * 2^60).
  const u128 segment = f.power_of_x(u128{1} << 60);
  u128 q = f.power_of_x(u128{stream} << 64);  // 16 * stream * 2^60
  XoshiroLanes lanes;
  for (u32 j = 0; j < kLanes; ++j) {
    SetLane(lanes, j, Apply(q, kBase));
    q = f.multiply(q, segment);
  }
  return lanes;
}

XoshiroLanes SkipBlocks(const XoshiroLanes& lanes, u64 blocks) {
  const u128 q = TheField().power_of_x(blocks);
  XoshiroLanes skipped;
  for (u32 j = 0; j < kLanes; ++j) SetLane(skipped, j, Apply(q, Lane(lanes, j)));
  return skipped;
}

void FillBlocksScalar(XoshiroLanes& lanes, u32* out, u64 blocks) {
  u32 s0[kLanes], s1[kLanes], s2[kLanes], s3[kLanes];
  for (u32 j = 0; j < kLanes; ++j) {
    s0[j] = lanes.w[0][j];
    s1[j] = lanes.w[1][j];
    s2[j] = lanes.w[2][j];
    s3[j] = lanes.w[3][j];
  }
  for (u64 b = 0; b < blocks; ++b, out += kLanes) {
    for (u32 j = 0; j < kLanes; ++j) {
      out[j] = Xoshiro128::Rotl(s0[j] + s3[j], 7) + s0[j];
      const u32 t = s1[j] << 9;
      s2[j] ^= s0[j];
      s3[j] ^= s1[j];
      s1[j] ^= s2[j];
      s0[j] ^= s3[j];
      s2[j] ^= t;
      s3[j] = Xoshiro128::Rotl(s3[j], 11);
    }
  }
  for (u32 j = 0; j < kLanes; ++j) {
    lanes.w[0][j] = s0[j];
    lanes.w[1][j] = s1[j];
    lanes.w[2][j] = s2[j];
    lanes.w[3][j] = s3[j];
  }
}

#ifndef KIRVETH_HAVE_AVX2
void FillBlocksAvx2(XoshiroLanes& lanes, u32* out, u64 blocks) {
  FillBlocksScalar(lanes, out, blocks);
}
#endif

void DrawBuffer::grow(u64 size) {
  data_.resize(std::max(static_cast<std::size_t>(size), 2 * data_.size()));
}

void DrawBuffer::begin(XoshiroLanes& lanes, DrawCarry& carry, bool avx2) {
  lanes_ = &lanes;
  carry_ = &carry;
  avx2_ = avx2;
  filled_ = u64{carry.blocks} * kLanes;
  reserve(filled_);
  std::copy(carry.draws, carry.draws + filled_, data_.data());
}

void DrawBuffer::fill(u64 through) {
  const u64 have = filled_ / kLanes;
  const u64 want = (through + kLanes - 1) / kLanes;
  reserve(want * kLanes);
  u32* out = data_.data() + filled_;
  if (avx2_) {
    FillBlocksAvx2(*lanes_, out, want - have);
  } else {
    FillBlocksScalar(*lanes_, out, want - have);
  }
  filled_ = want * kLanes;
}

u64 DrawBuffer::plan_ahead(u64 first, u64 count) {
  const u64 through = first + count;
  if (through > filled_) fill(through);
  const u64 sure = (through + kLanes - 1) / kLanes;  // blocks the picks surely read
  const u64 have = filled_ / kLanes;
  const u64 goal = std::min(
      {u64{carry_->expect}, sure + kCarryBlocks, have + kAheadPerEightPicks * ((count + 7) / 8)});
  reserve(goal * kLanes);
  return std::max(goal, have);
}

AheadFill DrawBuffer::ahead(u64 goal) {
  const u64 have = filled_ / kLanes;
  return {lanes_, data_.data() + filled_, goal > have ? goal - have : 0};
}

u64 DrawBuffer::finish(u64 read) {
  const u64 used = (read + kLanes - 1) / kLanes;
  // At most kCarryBlocks: the carry a reproduction began with is read first, and blocks
  // filled ahead lie at most kCarryBlocks past draws it read.
  const u64 left = filled_ / kLanes - used;
  std::copy(data_.data() + used * kLanes, data_.data() + filled_, carry_->draws);
  carry_->blocks = static_cast<u32>(left);
  carry_->expect = static_cast<u32>(std::min<u64>(used, 0xFFFFFFFFu));
  return used;
}

DrawBuffer& DrawBuffer::ForThisThread() {
  thread_local DrawBuffer buffer;
  return buffer;
}

}  // namespace kirveth
