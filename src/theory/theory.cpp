#include "theory/theory.h"

#include <cmath>
#include <cstdio>

namespace kirveth {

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

std::string BranchingCondition(const Branching& b) {
  char text[256];
  if (!b.cap_binds) {
    std::snprintf(text, sizeof text,
                  "the nest-site cap does not bind (w22^2 = %.4f <= 2), so this branching "
                  "process does not describe the model",
                  b.w22_squared);
    return text;
  }
  if (!b.supercritical) {
    std::snprintf(text, sizeof text,
                  "lambda*b = %.4f <= 1: A1 is lost for certain in a large population",
                  b.lambda * b.b);
    return text;
  }
  std::snprintf(text, sizeof text,
                "nest-site cap binds, w22^2 = %.4f > 2: a newborn copy breeds with b = %.4f "
                "and leaves Poisson(lambda = %.4f) copies; lambda*b = %.4f > 1",
                b.w22_squared, b.b, b.lambda, b.lambda * b.b);
  return text;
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


Theory Predict(const Parameters& par) {
  Theory th;
  const double w12 = par.w[0], w22 = par.w[2];
  th.branching = BranchingTakeover(w12, w22);
  th.s = Advantage(w12, w22);
  th.haldane = Haldane(th.s);
  th.ne = 2.0 * par.num;
  th.p = 1.0 / (4.0 * par.num);
  th.kimura = Kimura(th.s, th.ne, th.p);
  return th;
}

}  // namespace kirveth
