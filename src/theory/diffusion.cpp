// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/diffusion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kirveth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

// exp(x^2) as exp(hi) (1 + lo), x^2 = hi + lo exactly: the rounding of x^2 alone would cost
// x^2 units in the last place.
double ExpSquare(double x) {
  const double hi = x * x, lo = std::fma(x, x, -hi);
  return std::exp(hi) * (1 + lo);
}

// The 16-point Gauss-Legendre rule on [-1, 1], from Newton's method on the Legendre
// polynomial's roots.
struct GaussRule {
  static constexpr int kPoints = 16;
  double x[kPoints], w[kPoints];
};
const GaussRule& Gauss() {
  static const GaussRule rule = [] {
    GaussRule r{};
    constexpr int n = GaussRule::kPoints;
    for (int i = 0; i < n / 2; ++i) {
      double z = std::cos(kPi * (i + 0.75) / (n + 0.5)), slope = 0;
      for (int step = 0; step < 100; ++step) {
        double p1 = 1, p2 = 0;
        for (int j = 1; j <= n; ++j) {
          const double p3 = p2;
          p2 = p1;
          p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j;
        }
        slope = n * (z * p1 - p2) / (z * z - 1);
        const double next = z - p1 / slope;
        const bool done = std::fabs(next - z) <= 1e-16;
        z = next;
        if (done) break;
      }
      r.x[i] = -z;
      r.x[n - 1 - i] = z;
      r.w[i] = r.w[n - 1 - i] = 2 / ((1 - z * z) * slope * slope);
    }
    return r;
  }();
  return rule;
}

// A sum of exp(l) over many l, kept as exp(top) x sum so that nothing overflows.
struct LogSum {
  double top = -kInf, sum = 0;
  void Add(double l) {
    if (!(l > -kInf)) return;
    if (l > top) {
      sum = sum * std::exp(top - l) + 1;
      top = l;
    } else {
      sum += std::exp(l - top);
    }
  }
  double Log() const { return top + std::log(sum); }
};

double LogAdd(double a, double b) {
  if (!(a > -kInf)) return b;
  if (!(b > -kInf)) return a;
  return std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
}

// The quadratic exponent g(x) = -(a x + c x^2) of psi, and the two ratios every formula is
// made of: A(x) = F(x) / psi(x) = int_0^x exp(g(t) - g(x)) dt and
// B(x) = G(x) / psi(x) = int_x^1 exp(g(t) - g(x)) dt, as logarithms. Each is finite where
// psi itself would overflow or vanish.
struct Exponent {
  double a, c;
  double G(double x) const { return -x * (a + c * x); }
  // y = 1 - x, given apart so that it stays exact close to 1.
  double LogA(double x) const { return x > 0 ? LogGaussIntegral(-(a + 2 * c * x), c, x) : -kInf; }
  double LogB(double x, double y) const {
    return y > 0 ? LogGaussIntegral(a + 2 * c * x, c, y) : -kInf;
  }
};

Exponent ExponentOf(double s12, double s11, double ne) {
  return {4 * ne * s12, 2 * ne * (s11 - 2 * s12)};
}

// The cuts of [0, 1] for integrals of the formulas: 0, 1 and the `centres`, and around each
// centre the distances scale, 2 scale, 4 scale, ..., where scale is at most the length over
// which g changes by about 1. Each piece then lies at a distance from every place of change
// at least about its own length, where a Gauss rule converges fast.
std::vector<double> Cuts(const Exponent& g, std::vector<double> centres) {
  if (g.c != 0) {
    const double vertex = -g.a / (2 * g.c);
    if (vertex > 0 && vertex < 1) centres.push_back(vertex);
  }
  centres.push_back(0);
  centres.push_back(1);
  // Near an end the formulas change as fast as 1/x does: the finest pieces are no longer than
  // the distance of the centre nearest an end.
  double scale = std::min(0.5, 1 / (std::fabs(g.a) + 2 * std::fabs(g.c) + 1));
  for (const double c : centres)
    if (c > 0 && c < 1) scale = std::min({scale, c, 1 - c});
  std::vector<double> cuts;
  for (const double c : centres) {
    if (!(c >= 0 && c <= 1)) continue;
    cuts.push_back(c);
    for (double d = scale; d < 1; d *= 2) {
      if (c - d > 0) cuts.push_back(c - d);
      if (c + d < 1) cuts.push_back(c + d);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

// log int_0^1 exp(h(x, 1 - x)) dx, h a log-integrand that is smooth on every piece.
template <class LogIntegrand>
double LogIntegral(const std::vector<double>& cuts, const LogIntegrand& h) {
  const GaussRule& rule = Gauss();
  LogSum total;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double l = cuts[i], r = cuts[i + 1], half = (r - l) / 2;
    if (!(half > 0)) continue;
    const double log_half = std::log(half);
    for (int k = 0; k < GaussRule::kPoints; ++k) {
      const double x = l + half * (1 + rule.x[k]), y = (1 - r) + half * (1 - rule.x[k]);
      total.Add(log_half + std::log(rule.w[k]) + h(x, y));
    }
  }
  return total.Log();
}

// Where the formulas of a time start: the share p, A and B there, and log I - g(p).
struct Start {
  double p, log_a, log_b, log_i;  // log_i: log (A(p) + B(p)) = log I - g(p)
};
Start StartAt(const Exponent& g, double p) {
  Start s{p, g.LogA(p), g.LogB(p, 1 - p), 0};
  s.log_i = LogAdd(s.log_a, s.log_b);
  return s;
}

}  // namespace

double ScaledErfc(double x) {
  if (x < 26) return ExpSquare(x) * std::erfc(x);
  // The asymptotic series; its terms fall below 1e-17 by the tenth from x = 26 on.
  const double r = 1 / (2 * x * x);
  double term = 1, sum = 1;
  for (int n = 1; n < 12; ++n) {
    term *= -(2 * n - 1) * r;
    sum += term;
  }
  return sum / (x * std::sqrt(kPi));
}

double Dawson(double x) {
  if (x <= 7) {
    // exp(-x^2) sum x^(2n+1) / (n! (2n + 1)): every term positive, so nothing cancels.
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 400; ++n) {
      term *= x2 / n;
      const double add = term / (2 * n + 1);
      sum += add;
      if (add <= 1e-17 * sum) break;
    }
    return sum / ExpSquare(x);
  }
  // The asymptotic series 1/(2x) sum (2n - 1)!! / (2 x^2)^n, its terms falling below 1e-17
  // before they would grow again.
  const double r = 1 / (2 * x * x);
  double term = 1, sum = 1;
  for (int n = 1; n < 48; ++n) {
    term *= (2 * n - 1) * r;
    sum += term;
    if (term <= 1e-17 * sum) break;
  }
  return sum / (2 * x);
}

double LogGaussIntegral(double beta, double c, double L) {
  const double bl = beta * L, cl = c * L * L;
  // A mild integrand (it changes by a factor of e^2 at most): the Gauss rule is exact to
  // rounding, and no difference of two closed forms loses digits.
  if (std::fabs(bl) <= 1 && std::fabs(cl) <= 1) {
    const GaussRule& rule = Gauss();
    double sum = 0;
    for (int k = 0; k < GaussRule::kPoints; ++k) {
      const double t = (1 + rule.x[k]) / 2;
      sum += rule.w[k] * std::exp(-t * (bl + cl * t));
    }
    return std::log(L * sum / 2);
  }
  // Otherwise the closed forms, each arranged as a sum of positive terms or a difference whose
  // second term is at most about e^-1 of the first.
  if (c == 0) {
    if (beta > 0) return std::log(-std::expm1(-bl) / beta);
    return -bl + std::log(-std::expm1(bl) / -beta);
  }
  const double delta = -(bl + cl);
  if (c > 0) {
    // -beta d - c d^2 = z0^2 - z^2 with z = k d + z0: erfc's of z0 and z1.
    const double k = std::sqrt(c), z0 = beta / (2 * k), z1 = z0 + k * L;
    const double front = 0.5 * std::log(kPi) - std::log(2 * k);
    if (z0 >= 0) return front + std::log(ScaledErfc(z0) - std::exp(delta) * ScaledErfc(z1));
    if (z1 <= 0)
      return front + delta + std::log(ScaledErfc(-z1) - std::exp(-delta) * ScaledErfc(-z0));
    return front + z0 * z0 + std::log(std::erf(z1) + std::erf(-z0));
  }
  // -beta d + k^2 d^2 = w^2 - w0^2 with w = k d + w0: Dawson's function of w0 and w1.
  const double k = std::sqrt(-c), w0 = -beta / (2 * k), w1 = w0 + k * L;
  const double front = -std::log(k);
  if (w0 >= 0) return front + delta + std::log(Dawson(w1) - std::exp(-delta) * Dawson(w0));
  if (w1 <= 0) return front + std::log(Dawson(-w0) - std::exp(delta) * Dawson(-w1));
  return front + LogAdd(delta + std::log(Dawson(w1)), std::log(Dawson(-w0)));
}

double KimuraDominance(double s12, double s11, double ne, double p) {
  if (!(p > 0)) return 0;
  if (!(p < 1)) return 1;
  const Exponent g = ExponentOf(s12, s11, ne);
  if (g.a == 0 && g.c == 0) return p;  // neutral: psi = 1, u = p exactly
  const Start s = StartAt(g, p);
  return std::min(1.0, std::exp(s.log_a - s.log_i));
}

namespace {

// The mean time of the paths that end at one end, 1 (`fixation`) or 0: with the Green's
// function t(p, x) weighted by the chance of that end from x, the integrand is
// 2 F G / (I V psi) = (4 Ne / (x y)) A B psi / I between 0 and p (loss) or p and 1
// (fixation), and on the other side F^2 (or G^2) in place of F G, times G(p) / F(p) (or
// F(p) / G(p)).
double ConditionalTime(double s12, double s11, double ne, double p, bool fixation) {
  const Exponent g = ExponentOf(s12, s11, ne);
  const Start s = StartAt(g, p);
  const double front = std::log(4 * ne) - g.G(p) - s.log_i;
  const double other = fixation ? s.log_b - s.log_a : s.log_a - s.log_b;
  return std::exp(LogIntegral(Cuts(g, {p}), [&](double x, double y) {
    const double base = front - std::log(x * y) + g.G(x);
    if (fixation ? x >= p : x <= p) return base + g.LogA(x) + g.LogB(x, y);
    return base + other + 2 * (fixation ? g.LogA(x) : g.LogB(x, y));
  }));
}

}  // namespace

double MeanFixationTime(double s12, double s11, double ne, double p) {
  return ConditionalTime(s12, s11, ne, p, true);
}

double MeanLossTime(double s12, double s11, double ne, double p) {
  return ConditionalTime(s12, s11, ne, p, false);
}

double MeanExitTime(double s12, double s11, double ne, double p) {
  if (!(p > 0 && p < 1)) return 0;
  const Exponent g = ExponentOf(s12, s11, ne);
  const Start s = StartAt(g, p);
  // t(p, x) = (4 Ne / (x y)) (1 - u(p)) A(x) below p, u(p) B(x) above it.
  const double front = std::log(4 * ne);
  const double log_lower = s.log_b - s.log_i, log_upper = s.log_a - s.log_i;
  const double log_t = LogIntegral(Cuts(g, {p}), [&](double x, double y) {
    return front - std::log(x * y) + (x < p ? log_lower + g.LogA(x) : log_upper + g.LogB(x, y));
  });
  return log_t < 709 ? std::exp(log_t) : kInf;
}

}  // namespace kirveth
