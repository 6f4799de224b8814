// SPDX-License-Identifier: GPL-3.0-or-later
// The long-period random source: xoshiro128++ in sixteen interleaved lanes, a stream of its
// own for every series.
//
// A series' draws come in blocks of sixteen: draw 16b + j is lane j's output at its step b.
// Each lane is a xoshiro128++ generator (Blackman and Vigna; 128 bits of state, period
// 2^128 - 1, 32-bit outputs that pass BigCrush and PractRand), so a block is one step of
// sixteen generators side by side: two independent chains of fourteen AVX2 operations (one
// chain alone would wait on its own latency), or the same with the baseline processor's SSE2. A
// reproduction starts at a fresh block, so both paths fill the same blocks, and the draws of a
// reproduction are read from them as the program's source's are: one draw per chance event,
// compared as an unsigned 32-bit number with the same thresholds, while a pick reads its draw
// exactly uniformly, with a rare second draw (see PickBelow).
//
// Streams: the lanes of all streams are segments of the one xoshiro128 sequence that starts at
// kBase, 2^60 steps apart: lane j of stream k starts (16k + j) * 2^60 steps in. Stream numbers
// are below 2^64 (a seed and a series number of 32 bits each), so the 2^68 segments fit in the
// period once, and no two segments overlap unless one of them is used for more than 2^60
// steps, 2^64 draws of its series. A series draws at most (budget) * (draws per generation):
// below 2^32 * 2^24 = 2^56 at the largest population, far short of that. Jumping is exact:
// x^k modulo the generator's characteristic polynomial, applied to the state, costs O(log k)
// polynomial products and one pass of 128 steps.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/random.h"

namespace kirveth {

inline constexpr u32 kLanes = 16;

// Sixteen xoshiro128++ states side by side: w[i][j] is word i of lane j.
struct XoshiroLanes {
  alignas(32) u32 w[4][kLanes] = {};
};

// The stream of a series: its seed and its number among the series of one command.
constexpr u64 StreamNumber(u32 seed, u32 series_number) {
  return (u64{seed} << 32) | series_number;
}

// The lanes of stream `stream`, before its first block.
XoshiroLanes StreamStart(u64 stream);

// One xoshiro128++ generator: the output of the current state, then a step.
struct Xoshiro128 {
  u32 s[4];
  static constexpr u32 Rotl(u32 x, int k) { return (x << k) | (x >> (32 - k)); }
  constexpr u32 next() {
    const u32 result = Rotl(s[0] + s[3], 7) + s[0];
    const u32 t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 11);
    return result;
  }
};

// The state k steps after `state`, in O(log k) products of polynomials. k is taken modulo the
// period, as a 128-bit number (hi, lo).
Xoshiro128 JumpAhead(Xoshiro128 state, u64 k_hi, u64 k_lo);

// The lanes `blocks` blocks further on (a replay of a run from its stream position).
XoshiroLanes SkipBlocks(const XoshiroLanes& lanes, u64 blocks);

// The next `blocks` blocks of draws into out[0 ... kLanes * blocks), lanes advanced.
void FillBlocksScalar(XoshiroLanes& lanes, u32* out, u64 blocks);
void FillBlocksAvx2(XoshiroLanes& lanes, u32* out, u64 blocks);  // only where Avx2Available()

// Blocks of a series' stream filled ahead of its position: made while the picks of one
// reproduction wait on their chain of compares, read first by the next reproduction. The
// draws a series reads are the stream's, in order, whether or not they were filled ahead.
inline constexpr u32 kCarryBlocks = 64;

struct DrawCarry {
  u32 blocks = 0;  // blocks filled and not read: the stream's next ones
  u32 expect = 0;  // blocks the last reproduction read: how far the next one fills ahead
  alignas(32) u32 draws[kCarryBlocks * kLanes] = {};
};

// Blocks to fill while picks run, into out, lanes advanced; `blocks` counts down as they are.
struct AheadFill {
  XoshiroLanes* lanes;
  u32* out;
  u64 blocks;
};

// The draws of one reproduction, starting with the blocks carried over from the last one and
// filled block by block as its phases ask for them, with room after the last filled draw that
// vector reads past a stretch's end may touch (those lanes are masked off and never counted).
// One per thread: its content lives for one reproduction.
class DrawBuffer {
 public:
  static constexpr std::size_t kSlack = 64;
  static constexpr u64 kAheadPerEightPicks = 2;

  // Starts a reproduction at a block boundary of the stream: the carried blocks, then the
  // lanes' ones.
  void begin(XoshiroLanes& lanes, DrawCarry& carry, bool avx2);
  // The draws from `first` on, at least `count` of them filled.
  const u32* at(u64 first, u64 count) {
    if (first + count > filled_) fill(first + count);
    return data_.data() + first;
  }
  // Before `count` picks whose draws begin at `first`: fills them, and returns the number of
  // blocks to have filled by the end of the picks. That is the blocks the last reproduction
  // read, at most kAheadPerEightPicks for every eight picks more than now and at most
  // kCarryBlocks past the picks' own draws, so that what this reproduction leaves unread fits
  // a carry.
  u64 plan_ahead(u64 first, u64 count);
  // What is still to be filled towards `goal`, written straight after the filled draws.
  AheadFill ahead(u64 goal);
  // Takes the blocks a fill from ahead() made.
  void took(const AheadFill& made) { filled_ = made.out - data_.data(); }
  // Fills the blocks up to `goal` that the picks left.
  void fill_blocks(u64 goal) {
    if (goal * kLanes > filled_) fill(goal * kLanes);
  }
  // Ends the reproduction after it read `read` draws: the blocks past them carried over.
  // Returns the blocks it read, by which the stream position moves on.
  u64 finish(u64 read);

  static DrawBuffer& ForThisThread();

  // The memory the buffer holds, in bytes; and the buffer given back (it grows again as a
  // reproduction asks), so that a benchmark measures one size at a time.
  std::size_t Bytes() const { return data_.capacity() * sizeof(u32); }
  void Release() { std::vector<u32>().swap(data_); }

 private:
  void fill(u64 through);
  void reserve(u64 draws) {
    if (data_.size() < draws + kSlack) grow(draws + kSlack);
  }
  void grow(u64 size);
  std::vector<u32> data_;
  XoshiroLanes* lanes_ = nullptr;
  DrawCarry* carry_ = nullptr;
  bool avx2_ = false;
  u64 filled_ = 0;
};

}  // namespace kirveth
