#include "batch/theory.h"

#include <cmath>

namespace kirveth::batch {

Branching BranchingTakeover(double w12, double w22) {
  Branching r;
  r.lambda = w12 * w22 / 2;
  r.w22_squared = w22 * w22;
  r.cap_binds = r.w22_squared > 2;
  if (!r.cap_binds) return r;
  r.b = 2 / (w22 * w22);
  r.supercritical = r.lambda * r.b > 1;
  if (!r.supercritical) return r;

  // f(q) = 1 - b + b exp(-lambda (1 - q)) - q is convex with f(0) > 0 and roots q* < 1 and 1;
  // Newton's method from 0 climbs to q* without overshooting it.
  auto f = [&](double q) { return 1 - r.b + r.b * std::exp(-r.lambda * (1 - q)) - q; };
  auto df = [&](double q) { return r.b * r.lambda * std::exp(-r.lambda * (1 - q)) - 1; };
  double q = 0.0;
  for (int i = 0; i < 200; ++i) {
    const double step = f(q) / df(q);
    const double next = q - step;
    if (!(next > q) || !(next < 1)) break;
    q = next;
    if (step > -1e-17) break;
  }
  r.extinction = q;
  r.takeover = -std::expm1(-r.lambda * (1 - q));
  return r;
}

double Advantage(double w12, double w22) { return w12 / w22 - 1; }

std::optional<double> Haldane(double s) {
  if (!(s > 0)) return std::nullopt;
  return 2 * s;
}

double Kimura(double s, double ne, double p) {
  const double x = 4 * ne * s;
  if (x == 0) return p;
  if (x > 0) return std::expm1(-x * p) / std::expm1(-x);
  // A disadvantage: numerator and denominator times exp(x), so that nothing overflows.
  return std::exp(x * (1 - p)) * std::expm1(x * p) / std::expm1(x);
}

Interval Wilson(double k, double n, double z) {
  const double p = k / n, z2 = z * z;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  return {centre - half, centre + half};
}

}  // namespace kirveth::batch
