// SPDX-License-Identifier: GPL-3.0-or-later
// The logarithm and the exponential that the counts engine's samplers decide by, computed by
// the engine itself from IEEE double operations alone, so that a series is the same draw for
// draw wherever doubles are computed as doubles (the desktop, the browser): their C libraries
// round their own log and exp differently in the last bit now and then, and a rejection test
// or an inversion that meets such a difference would go another way. (The x87 of 32-bit x86
// computes intermediate results in a wider format, which can still move a last bit there.)
//
// The methods and coefficients are those of fdlibm (Sun Microsystems, 1993; "Permission to
// use, copy, modify, and distribute this software is freely granted, provided that this notice
// is preserved"): a reduction by powers of two and a minimax polynomial, within one unit in
// the last place. Log1p adds Goldberg's correction to Log (within a few units).
#pragma once

#include <cmath>

namespace kirveth::elementary {

// log(x) for finite x > 0: x = 2^k (1 + f) with sqrt(1/2) <= 1 + f < sqrt(2), and
// log(1 + f) = f - s (f - R) with s = f / (2 + f) and R a polynomial in s^2.
inline double Log(double x) {
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
  constexpr double kLn2Lo = 1.90821492927058770002e-10;  // 0x3dea39ef35793c76
  constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01,
                   kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01,
                   kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                   kLg7 = 1.479819860511658591e-01;
  int e = 0;
  double m = std::frexp(x, &e);  // x = m 2^e, 1/2 <= m < 1, exactly
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double f = m - 1.0;  // exact
  const double k = e;
  const double s = f / (2.0 + f), z = s * s, w = z * z;
  const double r =
      z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7))) + w * (kLg2 + w * (kLg4 + w * kLg6));
  const double hfsq = 0.5 * f * f;
  return k * kLn2Hi - ((hfsq - (s * (hfsq + r) + k * kLn2Lo)) - f);
}

// log(1 + x) for x > -1, precise for small x: with u = 1 + x rounded, log(u) x / (u - 1),
// which corrects for the rounding of u (Goldberg, "What every computer scientist should know
// about floating-point arithmetic", 1991).
inline double Log1p(double x) {
  const double u = 1.0 + x;
  if (u == 1.0) return x;
  return Log(u) * (x / (u - 1.0));
}

// exp(x) for finite x: x = k log 2 + r with |r| <= log(2) / 2, exp(r) from a rational form in
// r whose polynomial is the minimax one of r (e^r + 1) / (e^r - 1), then scaled by 2^k. Below
// -745.13 it is 0, above 709.78 infinite.
inline double Exp(double x) {
  constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kInvLn2 = 1.44269504088896338700e+00;
  constexpr double kP1 = 1.66666666666666019037e-01, kP2 = -2.77777777770155933842e-03,
                   kP3 = 6.61375632143793436117e-05, kP4 = -1.65339022054652515390e-06,
                   kP5 = 4.13813679705723846039e-08;
  if (x > 7.09782712893383973096e+02) return HUGE_VAL;
  if (x < -7.45133219101941108420e+02) return 0.0;
  const double ax = std::fabs(x);
  int k = 0;
  double hi = x, lo = 0.0;
  if (ax > 0.5 * kLn2Hi) {
    if (ax < 1.5 * kLn2Hi) {
      k = x < 0 ? -1 : 1;
    } else {
      k = static_cast<int>(kInvLn2 * x + (x < 0 ? -0.5 : 0.5));
    }
    hi = x - k * kLn2Hi;
    lo = k * kLn2Lo;
  } else if (ax < 0x1p-28) {
    return 1.0 + x;
  }
  const double r = hi - lo, t = r * r;
  const double c = r - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
  if (k == 0) return 1.0 - ((r * c) / (c - 2.0) - r);
  const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
  return std::ldexp(y, k);
}

}  // namespace kirveth::elementary
