// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/theory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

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
                  "lambda*b = %.4f <= 1 (lambda the copies a breeding copy leaves, b the "
                  "chance that a young one breeds): A1 is lost for certain in a large "
                  "population",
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
  if (!(s > 0) || !(s <= kHaldaneBound)) return std::nullopt;
  return 2 * s;
}

double Kimura(double s, double ne, double p) {
  const double x = 4 * ne * s;
  if (x == 0) return p;
  if (x > 0) return std::expm1(-x * p) / std::expm1(-x);
  // A disadvantage: numerator and denominator times exp(x), so that nothing overflows.
  return std::exp(x * (1 - p)) * std::expm1(x * p) / std::expm1(x);
}

namespace {

// psi(x) = exp(g(x)) with g(x) = -(a x + c x^2). Each piece of the range is integrated as
// exp(g(x) - top), top the largest g on the range, with g(x) - g(anchor) formed as
// -(x - anchor) (slope + c (x - anchor)), slope = a + 2 c anchor and the anchor the nearest
// place where g may peak (an end of the range or the vertex, the slope exactly 0 there): so
// the integrand is exact to rounding near every peak however large a and c are, and nothing
// overflows.
struct Quadratic {
  double a, c;
  double G(double x) const { return -(a * x + c * x * x); }
};

struct Psi {
  double c, anchor, slope, offset;  // offset = g(anchor) - top
  double operator()(double x) const {
    const double d = x - anchor;
    return std::exp(offset - d * (slope + c * d));
  }
};

double Simpson(const Psi& psi, double l, double r, double fl, double fm, double fr, double whole,
               double tolerance, int depth) {
  const double m = (l + r) / 2, lm = (l + m) / 2, mr = (m + r) / 2;
  const double flm = psi(lm), fmr = psi(mr);
  const double left = (m - l) / 6 * (fl + 4 * flm + fm);
  const double right = (r - m) / 6 * (fm + 4 * fmr + fr);
  const double both = left + right;
  // Rounding leaves differences of a few units in the last place; no halving mends those.
  const double gap = std::abs(both - whole);
  if (depth <= 0 || gap <= 15 * tolerance || gap <= 1e-12 * both) return both + (both - whole) / 15;
  return Simpson(psi, l, m, fl, flm, fm, left, tolerance / 2, depth - 1) +
         Simpson(psi, m, r, fm, fmr, fr, right, tolerance / 2, depth - 1);
}

// The natural log of int_l^r psi, from pieces that follow the integrand: its scale length
// (over which g changes by at most 1) doubles away from each place where it may peak and
// from `centres`, so a peak far narrower than the range is never stepped over.
double LogIntegral(const Quadratic& g, double l, double r, std::vector<double> centres) {
  struct Anchor {
    double x, slope;
  };
  std::vector<Anchor> anchors = {{l, g.a + 2 * g.c * l}, {r, g.a + 2 * g.c * r}};
  if (g.c != 0) {
    const double vertex = -g.a / (2 * g.c);
    if (vertex > l && vertex < r) anchors.push_back({vertex, 0});
  }
  double top = -HUGE_VAL;
  for (const Anchor& k : anchors) {
    top = std::max(top, g.G(k.x));
    centres.push_back(k.x);
  }
  auto psi_near = [&](double x) {
    const Anchor* best = &anchors[0];
    for (const Anchor& k : anchors)
      if (std::abs(x - k.x) < std::abs(x - best->x)) best = &k;
    return Psi{g.c, best->x, best->slope, g.G(best->x) - top};
  };

  const double steepest = std::abs(g.a) + 2 * std::abs(g.c) * std::max(std::abs(l), std::abs(r));
  const double scale = std::min(r - l, 1 / (steepest + 1));
  std::vector<double> cuts = {l, r};
  for (const double c : centres)
    for (double d = scale; d < r - l; d *= 2) {
      if (c - d > l) cuts.push_back(c - d);
      if (c + d < r) cuts.push_back(c + d);
    }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // A first estimate from one Simpson step a piece (the pieces follow the integrand closely
  // enough for it to be within a small factor); each piece is then held to a part of it
  // small enough that all of them together stay well inside kKimuraAccuracy.
  struct Piece {
    Psi psi;
    double a, b, fa, fm, fb, whole;
  };
  std::vector<Piece> pieces;
  double estimate = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i], b = cuts[i + 1], m = (a + b) / 2;
    const Psi psi = psi_near(m);
    Piece q{psi, a, b, psi(a), psi(m), psi(b), 0};
    q.whole = (b - a) / 6 * (q.fa + 4 * q.fm + q.fb);
    estimate += q.whole;
    pieces.push_back(q);
  }
  const double tolerance = 1e-12 * estimate / static_cast<double>(pieces.size());
  double sum = 0;
  for (const Piece& q : pieces)
    sum += Simpson(q.psi, q.a, q.b, q.fa, q.fm, q.fb, q.whole, tolerance, 40);
  return std::log(sum) + top;
}

}  // namespace

double KimuraDominance(double s12, double s11, double ne, double p) {
  if (!(p > 0)) return 0;
  if (!(p < 1)) return 1;
  const Quadratic g{4 * ne * s12, 2 * ne * (s11 - 2 * s12)};
  if (g.a == 0 && g.c == 0) return p;  // neutral: psi = 1, u = p exactly
  const double below = LogIntegral(g, 0, p, {});
  const double all = LogIntegral(g, 0, 1, {p});
  return std::min(1.0, std::exp(below - all));
}

const char* RegimeName(Regime r) {
  switch (r) {
    case Regime::Neutral:
      return "A1 neutral";
    case Regime::Favoured:
      return "A1 favoured";
    case Regime::Recessive:
      return "A1 favoured as a homozygote only (recessive advantage)";
    case Regime::Overdominant:
      return "overdominance (the heterozygote fittest)";
    case Regime::Underdominant:
      return "underdominance (the heterozygote least fit)";
    case Regime::Harmful:
      return "A1 harmful";
  }
  return "";
}

namespace {

std::string Text(const char* format, double a = 0, double b = 0) {
  char text[512];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

Regime RegimeOf(double s12, double s11) {
  if (s12 > 0) return s11 >= s12 ? Regime::Favoured : Regime::Overdominant;
  if (s12 == 0) return s11 > 0 ? Regime::Recessive : s11 == 0 ? Regime::Neutral : Regime::Harmful;
  return s11 >= 0 ? Regime::Underdominant : Regime::Harmful;
}

const char* kFewSitesText =
    "; few sites (fewer than 100): the population's size swings, and the simulated proportion "
    "was measured 2% (70 sites) to 28% (20 sites) below this value, more than a series' "
    "interval";

}  // namespace

Theory Predict(const Parameters& par) {
  Theory th;
  const double w12 = par.w[0], w22 = par.w[2];
  th.branching = BranchingTakeover(w12, w22);
  th.s = par.fit[0] / par.fit[2] - 1;
  th.s11 = par.fit[1] / par.fit[2] - 1;
  th.regime = RegimeOf(th.s, th.s11);
  th.ne = 2.0 * par.num;
  th.p = 1.0 / (4.0 * par.num);
  th.few_sites = par.num < kFewSites;
  if (th.regime == Regime::Overdominant || th.regime == Regime::Underdominant)
    th.balance = th.s / (2 * th.s - th.s11);
  const double balance = th.balance.value_or(0);
  const bool escape_only = th.regime == Regime::Overdominant;

  switch (th.regime) {
    case Regime::Neutral:
      th.meaning =
          "A1 is neutral: its chance of taking over is its starting share "
          "p = 1/(4 x sites).";
      break;
    case Regime::Favoured:
      th.meaning =
          "A1 is favoured and A1A1 is at least as fit as A1A2: a line that escapes "
          "early loss goes on to take over.";
      break;
    case Regime::Recessive:
      th.meaning =
          "Only A1A1 is favoured: a rare A1 sits in heterozygotes of no advantage, "
          "so it is lost unless drift carries it up to where homozygotes are common.";
      break;
    case Regime::Overdominant:
      th.meaning = Text(
          "Overdominance: a line that escapes early loss is held near the balance "
          "p* = s12/(2 s12 - s11) = %.4f, where both alleles stay; a takeover then "
          "needs a chance crossing from there, which may take very long.",
          balance);
      break;
    case Regime::Underdominant:
      th.meaning = Text(
          "Underdominance: below p^ = s12/(2 s12 - s11) = %.4f selection pushes A1 "
          "out, above it in; a single A1 takes over only if drift carries it "
          "across.",
          balance);
      break;
    case Regime::Harmful:
      th.meaning = "A1 is harmful: it takes over only by drift against selection.";
      break;
  }

  // The branching process: a takeover chance when A1 goes all the way once established, the
  // chance of escaping early loss under overdominance, nothing otherwise.
  const Branching& b = th.branching;
  Prediction& bv = th.branching_value;
  if (b.takeover && (th.regime == Regime::Favoured || escape_only)) {
    bv.value = b.takeover;
    bv.meaning = escape_only ? Text(
                                   "chance of escaping early loss (then held near the balance "
                                   "p* = %.4f), not of taking over",
                                   balance)
                             : "chance of taking over";
    bv.takeover = !escape_only;
    bv.condition =
        BranchingCondition(b) + "; a large population" + (th.few_sites ? kFewSitesText : "");
  } else if (!b.cap_binds) {
    bv.condition = BranchingCondition(b);
  } else if (th.regime == Regime::Recessive) {
    bv.condition =
        "s12 = 0: the heterozygotes carrying a rare A1 have no advantage, the "
        "process is critical and A1 is lost for certain in a large population; its "
        "chance comes from drift (see Kimura)";
  } else {
    bv.condition = BranchingCondition(b);
  }

  Prediction& h = th.haldane;
  if (th.s > 0 && th.s <= kHaldaneBound && (th.regime == Regime::Favoured || escape_only)) {
    h.value = Haldane(th.s);
    h.takeover = !escape_only;
    h.meaning =
        escape_only ? "chance of escaping early loss, not of taking over" : "chance of taking over";
    h.condition = Text(
        "0 < s12 = %.4f <= 0.05, where 2 s12 is within 7%% of the branching "
        "value",
        th.s);
  } else if (th.s <= 0) {
    h.condition = Text("s12 = %.4f <= 0: 2 s12 is not a chance", th.s);
  } else {
    h.condition = Text(
        "s12 = %.4f > 0.05: 2 s12 is a chance only for a small advantage "
        "(0 < s12 <= 0.05)",
        th.s);
  }

  Prediction& k = th.kimura;
  if (std::abs(th.s) <= kWeakSelection && std::abs(th.s11) <= kWeakSelection) {
    k.value = KimuraDominance(th.s, th.s11, th.ne, th.p);
    k.takeover = th.regime != Regime::Overdominant;
    switch (th.regime) {
      case Regime::Overdominant:
        k.meaning = Text(
            "chance that a run never cut short ends in takeover rather than "
            "dieout; runs that escape early loss are held near p* = %.4f for a "
            "time that grows exponentially with the sites, so within a budget "
            "most of them are still going",
            balance);
        break;
      case Regime::Underdominant:
        k.meaning = Text("chance of crossing p^ = %.4f by drift, and so of taking over", balance);
        break;
      default:
        k.meaning = "chance of taking over";
    }
    k.condition = Text(
                      "diffusion with Ne = 2 x sites = %.0f (the breeders of a generation) "
                      "and p = 1/(4 x sites); weak selection, |s12| and |s11| <= 0.1; the "
                      "integral computed to a relative accuracy of 1e-8",
                      th.ne) +
                  (th.few_sites ? "; few sites (fewer than 100): the population's size swings "
                                  "and the simulated proportion lies below this value"
                                : "");
  } else {
    k.condition = Text(
        "|s12| = %.4f or |s11| = %.4f above 0.1: the diffusion holds for weak "
        "selection only",
        std::abs(th.s), std::abs(th.s11));
  }
  return th;
}

}  // namespace kirveth
