// SPDX-License-Identifier: GPL-3.0-or-later
// Mating and reproduction: the adults of one generation are replaced by their offspring.
#pragma once

#include "engine/series.h"

namespace kirveth {

// Precondition: 1 <= nmin, nmin <= ns[0], nmin <= ns[1], with ns taken from n.
// Afterwards n holds the offspring, noff is zero, the series' source has advanced by exactly
// the draws of the call (randint for the program's source; whole blocks, `blocks`, for the
// long one; the draws read are added to `draws`), and nmate holds the call's matings folded by
// unordered type (diagonal and upper triangle; the lower triangle is zero).
// Calls the implementation chosen at start-up (see SetReproductionPath).
void Reproduction(Series& s);

// The two implementations, with the same contract and the same results draw for draw, for
// either source: the skeleton of reproduction_steps.h through the scalar or the AVX2 phase
// sets. The scalar one makes the draws one after another; the AVX2 one forms stretches of
// draws eight at a time (by jumping ahead in the program's generator, or from the long
// source's blocks).
void ReproductionScalar(Series& s);
void ReproductionAvx2(Series& s);  // only where Avx2Available()
// The browser's SIMD build forms its stretches four at a time with WebAssembly SIMD; there
// it is the vector path (what the names call avx2).
void ReproductionWasmSimd(Series& s);

enum class ReproductionPath { Scalar, Avx2 };

// True when the processor runs the AVX2 implementation.
bool Avx2Available();

// Chooses the implementation that Reproduction calls from now on; Avx2 falls back to Scalar
// where the processor lacks it. Returns the path in use. Without a call, the first
// Reproduction chooses Avx2 where available. The engine reads no setting of its own: the
// front ends choose.
ReproductionPath SetReproductionPath(ReproductionPath path);
ReproductionPath CurrentReproductionPath();

// The names that a front end's setting may give, for its messages.
inline constexpr const char* kReproductionPathNames = "scalar, avx2";

// Chooses the path that a setting's text names: "scalar" or "avx2". Null or empty text
// chooses the default quietly. Any other text chooses the default too and returns false,
// for the front end to say that the value is not known.
bool ChooseReproductionPath(const char* setting);

}  // namespace kirveth
