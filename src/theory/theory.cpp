// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/theory.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "theory/estimate.h"

namespace kirveth {

double BreedingChance(double w22, i32 sites) {
  const double mu = static_cast<double>(sites) * w22 * w22 / 2;
  const double spread = 40 * std::sqrt(mu) + 40;
  // Both sexes' young outnumber the sites beyond any doubt (a chance below e^-800 aside):
  // the copy breeds with sites / (1 + X), whose mean is sites (1 - e^-mu) / mu.
  if (mu - spread >= sites) return sites * -std::expm1(-mu) / mu;
  // The Poisson probabilities of X (and Y) over every count that has any, from the mode by
  // their ratios, then made to add up to 1.
  const long long lo = std::max(0LL, static_cast<long long>(std::floor(mu - spread)));
  const long long hi = static_cast<long long>(std::ceil(mu + spread));
  const long long mode = static_cast<long long>(std::floor(mu));
  std::vector<double> pmf(static_cast<std::size_t>(hi - lo + 1));
  auto at = [&](long long k) -> double& { return pmf[static_cast<std::size_t>(k - lo)]; };
  at(mode) = 1;
  for (long long k = mode; k < hi; ++k) at(k + 1) = at(k) * mu / static_cast<double>(k + 1);
  for (long long k = mode; k > lo; --k) at(k - 1) = at(k) * static_cast<double>(k) / mu;
  double total = 0;
  for (const double v : pmf) total += v;
  for (double& v : pmf) v /= total;
  // below[j] = sum of y P(y) over y < lo + j; tail[j] = P(Y >= lo + j): E[min(m, Y)] from them.
  std::vector<double> below(pmf.size() + 1, 0.0), tail(pmf.size() + 1, 0.0);
  for (std::size_t j = 0; j < pmf.size(); ++j)
    below[j + 1] = below[j] + static_cast<double>(lo + static_cast<long long>(j)) * pmf[j];
  for (std::size_t j = pmf.size(); j-- > 0;) tail[j] = tail[j + 1] + pmf[j];
  auto mean_min = [&](long long m) {
    if (m <= lo) return static_cast<double>(m);
    if (m > hi) return below.back();
    const std::size_t j = static_cast<std::size_t>(m - lo);
    return below[j] + static_cast<double>(m) * tail[j];
  };
  double b = 0;
  for (long long x = lo; x <= hi; ++x)
    b += at(x) * mean_min(std::min<long long>(sites, 1 + x)) / static_cast<double>(1 + x);
  return b;
}

Branching BranchingTakeover(double w12, double w22, i32 sites) {
  Branching r;
  r.lambda = w12 * w22 / 2;
  r.w22_squared = w22 * w22;
  r.cap_binds = r.w22_squared > 2;
  if (!r.cap_binds) return r;
  r.finite = sites > 0;
  r.b = r.finite ? BreedingChance(w22, sites) : 2 / (w22 * w22);
  r.supercritical = r.lambda * r.b > 1;
  double q = 1.0;
  if (r.supercritical) {
    // f(q) = 1 - b + b exp(-lambda (1 - q)) - q is convex with f(0) > 0 and roots q* < 1 and
    // 1; Newton's method from 0 climbs to q* without overshooting it.
    auto f = [&](double v) { return 1 - r.b + r.b * std::exp(-r.lambda * (1 - v)) - v; };
    auto df = [&](double v) { return r.b * r.lambda * std::exp(-r.lambda * (1 - v)) - 1; };
    q = 0.0;
    for (int i = 0; i < 200; ++i) {
      const double step = f(q) / df(q);
      const double next = q - step;
      if (!(next > q) || !(next < 1)) break;
      q = next;
      if (step > -1e-17) break;
    }
    r.extinction = q;
    r.takeover = -std::expm1(-r.lambda * (1 - q));
  }
  // E[T | loss] = sum over n >= 0 of P(T > n | loss) = 1 + sum over k >= 0 of
  // 1 - exp(-lambda d_k), d_k = q - f_k(0) the distance of the k-fold iterate from q:
  // d_0 = q, d_(k+1) = b exp(-lambda (1 - q)) (1 - exp(-lambda d_k)), with no difference of
  // near numbers anywhere. The terms fall geometrically unless the process is critical.
  const double slope = r.b * std::exp(-r.lambda * (1 - q));
  double d = q, sum = 1;
  for (int k = 0; k < 200000; ++k) {
    const double term = -std::expm1(-r.lambda * d);
    sum += term;
    if (term <= 1e-16 * sum) {
      r.loss_time = sum;
      break;
    }
    d = slope * term;
  }
  return r;
}

namespace {

// A printf-style format into a string of whatever length it takes.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

// A format with one number in it (its conversion one of %.4f, %.4g, ...), the number's minus
// sign written as the token {-}, so that it is typeset as a minus; %% stands for %.
std::string Num(const char* format, double v) {
  const std::string f = format;
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
    } else if (i + 1 < f.size() && f[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      const std::size_t end = f.find_first_of("fgeG", i);
      char number[64];
      std::snprintf(number, sizeof number, f.substr(i, end - i + 1).c_str(), v);
      out += number[0] == '-' ? "{-}" + std::string(number + 1) : std::string(number);
      i = end;
    }
  }
  return out;
}

struct Token {
  const char *name, *plain, *typeset;
};
constexpr Token kTokens[] = {
    {"s12", "s12", "s\u2081\u2082"},
    {"s11", "s11", "s\u2081\u2081"},
    {"w12", "w12", "w\u2081\u2082"},
    {"w22", "w22", "w\u2082\u2082"},
    {"^2", "^2", "\u00b2"},
    {"lambda", "lambda", "\u03bb"},
    {"*", "*", "\u00b7"},
    {"<=", "<=", "\u2264"},
    {">=", ">=", "\u2265"},
    {"-", "-", "\u2212"},
    {"x", "x", "\u00d7"},
    {"p^", "p^", "p\u0302"},
    {"p*", "p*", "p*"},
    {"Ne", "Ne", "N\u2091"},
    {"~", "~", "\u2248"},
    {"10^", "10^", "10^"},
};

std::string Render(const std::string& text, bool typeset) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('{', i);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string name = text.substr(open + 1, close - open - 1);
    const Token* token = nullptr;
    for (const Token& t : kTokens)
      if (name == t.name) token = &t;
    if (token)
      out += typeset ? token->typeset : token->plain;
    else
      out.append(text, open, close - open + 1);
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace

std::string Plain(const std::string& text) { return Render(text, false); }
std::string Typeset(const std::string& text) { return Render(text, true); }

std::string BranchingCondition(const Branching& b) {
  if (!b.cap_binds)
    return Fmt(
        "the nest-site cap does not bind ({w22}{^2} = %.4f {<=} 2), so this branching "
        "process does not describe the model",
        b.w22_squared);
  const std::string breeds =
      b.finite ? Fmt("a newborn copy breeds with b = %.4f (b = E[min(sites, 1 + X, Y) / (1 + X)], "
                     "X and Y the other young of its sex and of the other, Poisson with mean "
                     "sites {x} {w22}{^2}/2; 2/{w22}{^2} = %.4f in a large colony)",
                     b.b, 2 / b.w22_squared)
               : Fmt("a newborn copy breeds with b = 2/{w22}{^2} = %.4f", b.b);
  if (!b.supercritical) {
    const std::string head =
        Fmt("{lambda}{*}b = %.4f {<=} 1 ({lambda} = {w12}{*}{w22}/2 = %.4f, the copies a "
            "breeding copy leaves; ",
            b.lambda * b.b, b.lambda) +
        breeds;
    // A colony whose few sites make the process critical or below, where a large one's is not.
    const double large = b.lambda * 2 / b.w22_squared;
    if (b.finite && large > 1)
      return head +
             Fmt("): in a colony of this size a young copy breeds too seldom for a line "
                 "to last, though in a large one it would ({lambda}{*}2/{w22}{^2} = %.4f > 1)",
                 large);
    return head + "): in a large colony a rare A1 is lost for certain";
  }
  return Fmt("nest-site cap binds, {w22}{^2} = %.4f > 2: ", b.w22_squared) + breeds +
         Fmt(" and leaves Poisson({lambda} = {w12}{*}{w22}/2 = %.4f) copies; {lambda}{*}b = %.4f > "
             "1",
             b.lambda, b.lambda * b.b);
}

double Advantage(double w12, double w22) { return (w12 - w22) / w22; }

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

// A bound that a coefficient computed from typed deviations meets when it is meant to: a
// deviation of 5 is 0.05 to within rounding.
bool AtMost(double v, double bound) { return v <= bound * (1 + 1e-12); }

Regime RegimeOf(double s12, double s11) {
  if (s12 > 0) return s11 >= s12 ? Regime::Favoured : Regime::Overdominant;
  if (s12 == 0) return s11 > 0 ? Regime::Recessive : s11 == 0 ? Regime::Neutral : Regime::Harmful;
  return s11 >= 0 ? Regime::Underdominant : Regime::Harmful;
}

// What was measured with kirveth-batch (the long source, 32 series of 5,000,000 generations
// at each of 20, 50, 100, 200, 400 and 1000 sites for the deviations 2,4 and 4,4): how far
// the simulation lay from each value, beyond a series' interval.
const char* kBranchingLarge =
    "; measured at 100 to 1000 sites (deviations 2,4 and 4,4): the simulated proportion within "
    "3% of this value at 100 sites, within 2% from 200 sites on (0.2% and 1.7% below it at 200)";
const char* kBranchingFew =
    "; few sites (fewer than 100): the population's size swings and drift decides a line's "
    "fate as much as selection; measured at 50 sites the simulated proportion 43% above this "
    "value for deviations 2,4 and 8% above for 4,4, at 20 sites 0.030 and 0.047 where the "
    "process gives 0 and 0.006";
const char* kKimuraLarge =
    "; measured at 100 to 1000 sites (deviations 2,4 and 4,4): the simulated proportion 0.5% "
    "to 1.6% below this value";
const char* kKimuraFew =
    "; few sites (fewer than 100): the population's size swings; measured, the simulated "
    "proportion 3% below this value at 50 sites and 25% below at 20 (deviations 2,4 and 4,4)";
const char* kTakeoverTimeMeasured =
    "; measured at 50 to 1000 sites (deviations 2,4 and 4,4): the simulated mean 1.4% to 2.1% "
    "above this value";
const char* kTakeoverTimeFew =
    "; few sites: at 20 sites the simulated mean was measured 11% to 15% below this value";
const char* kBranchingLossMeasured =
    "; measured at 200 to 1000 sites: the simulated mean up to 2.5% above this value (4% at "
    "100 sites)";
const char* kDiffusionLossMeasured =
    "; a single copy's first generations are not a diffusion: measured at 200 sites the "
    "simulated mean 3% to 4% below this value (deviations 0,4 and 0,0)";

// What a balance's mean time means for runs that may last `horizon` generations.
Hold HoldOf(double exit_time, bool bound, u32 horizon) {
  const double h = horizon;
  if (exit_time >= kHoldFactor * h) return Hold::VeryLong;
  if (!bound && exit_time <= h / kHoldFactor) return Hold::Soon;
  return Hold::Comparable;
}

std::string HorizonText(const Theory& th) {
  return (th.run_limit && th.run_limit == th.horizon ? "the run limit of "
                                                     : "the series' budget of ") +
         GroupDigits(th.horizon) + " generations";
}

// The sentence on how long an escaped line stays near p* and what follows for the runs.
std::string HoldText(const Theory& th) {
  const std::string time = TimeText(*th.exit_time);
  const std::string mean =
      th.exit_bound ? "at least about " + time +
                          " on average (the diffusion's mean time to leave p* for "
                          "the same balance with |s| scaled down to 0.1; stronger "
                          "selection holds it longer)"
                    : "about " + time + " on average (the diffusion's mean time to leave p*)";
  const std::string then = th.fixation_from_balance ? ", and then takes over with the chance " +
                                                          ChanceText(*th.fixation_from_balance) +
                                                          " (u from p*) or dies out"
                                                    : "";
  switch (th.hold) {
    case Hold::VeryLong:
      return "an escaped line is held near p* for very long: " + mean + ", far beyond " +
             HorizonText(th) +
             (th.run_limit ? ", so escaped runs are held" : ", so within it they are still going");
    case Hold::Soon:
      return "an escaped line stays near p* for " + mean + then + ": well within " +
             HorizonText(th) + ", so the runs end as takeover or dieout";
    case Hold::Comparable:
    case Hold::None:
      break;
  }
  return "an escaped line stays near p* for " + mean + then + ": about as long as " +
         HorizonText(th) + ", so some escaped runs " +
         (th.run_limit ? "are held" : "are still going") + " and some end";
}

}  // namespace

Theory Predict(const Parameters& par, u32 run_limit) {
  Theory th;
  const double w12 = par.w[0], w22 = par.w[2];
  th.branching = BranchingTakeover(w12, w22, par.num);
  th.s = Advantage(par.fit[0], par.fit[2]);
  th.s11 = Advantage(par.fit[1], par.fit[2]);
  th.regime = RegimeOf(th.s, th.s11);
  th.ne = 2.0 * par.num;
  th.p = 1.0 / (4.0 * par.num);
  th.few_sites = par.num < kFewSites;
  th.weak = AtMost(std::fabs(th.s), kWeakSelection) && AtMost(std::fabs(th.s11), kWeakSelection);
  th.run_limit = run_limit;
  th.horizon = run_limit && run_limit < par.max ? run_limit : par.max;
  if (th.regime == Regime::Overdominant || th.regime == Regime::Underdominant)
    th.balance = th.s / (2 * th.s - th.s11);
  const double balance = th.balance.value_or(0);
  const bool over = th.regime == Regime::Overdominant;
  if (over) {
    // The time to leave p*: the diffusion's where it applies, else its value for the same
    // balance at the strength kWeakSelection, a lower bound.
    const double scale =
        th.weak ? 1.0 : kWeakSelection / std::max(std::fabs(th.s), std::fabs(th.s11));
    th.exit_time = MeanExitTime(scale * th.s, scale * th.s11, th.ne, balance);
    th.exit_bound = !th.weak;
    if (th.weak) th.fixation_from_balance = KimuraDominance(th.s, th.s11, th.ne, balance);
    th.hold = HoldOf(*th.exit_time, th.exit_bound, th.horizon);
  }
  const std::string sites = Fmt("%ld", static_cast<long>(par.num));

  switch (th.regime) {
    case Regime::Neutral:
      th.meaning =
          "A1 is neutral: its chance of taking over is its starting share "
          "p = 1/(4 {x} sites).";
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
      th.meaning = Num("Overdominance: the heterozygote is fittest, so selection holds A1 at the "
                       "balance p* = {s12}/(2{s12} {-} {s11}) = %.4f, the share of A1 at which "
                       "both alleles stay; ",
                       balance) +
                   HoldText(th) + ".";
      break;
    case Regime::Underdominant:
      th.meaning =
          Num("Underdominance: the heterozygote is least fit; below the unstable point "
              "p^ = {s12}/(2{s12} {-} {s11}) = %.4f (the share of A1 where selection changes "
              "direction) selection pushes A1 out, above it in, so a single A1 takes over only if "
              "drift carries it across.",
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
  const std::string colony = "in this colony of " + sites + " sites";
  if (b.takeover && (th.regime == Regime::Favoured || over)) {
    bv.value = b.takeover;
    bv.meaning = over ? "chance of escaping early loss (the line then reaches the balance p*; "
                        "compare the escape proportion where a run limit is set)"
                      : "chance of taking over";
    bv.takeover = !over;
    bv.condition = BranchingCondition(b) + "; a large population" +
                   (th.few_sites ? kBranchingFew : kBranchingLarge);
  } else if (!b.cap_binds) {
    bv.condition = BranchingCondition(b);
  } else if (th.regime == Regime::Recessive) {
    bv.condition =
        "{s12} = 0: the heterozygotes carrying a rare A1 have no advantage, the process is "
        "critical, and in a large colony a rare A1 is lost for certain; " +
        colony + " drift can still carry it to a takeover (see Kimura's u)";
  } else if (!b.supercritical) {
    bv.condition = BranchingCondition(b) + "; " + colony +
                   " drift can still carry it to a takeover (see Kimura's u)";
  } else {
    bv.condition =
        BranchingCondition(b) + "; but A1A1 is less fit than A1A2" +
        (th.regime == Regime::Underdominant ? "" : " and A1 harmful") +
        ", so a line that escapes early loss is not carried to a takeover (see Kimura's u)";
  }

  Prediction& h = th.haldane;
  if (th.s > 0 && AtMost(th.s, kHaldaneBound) && (th.regime == Regime::Favoured || over) &&
      !b.takeover) {
    // 2 s12 is the first term of the branching value, which this colony's sites make 0.
    h.condition = Num(
        "0 < {s12} = %.4f {<=} 0.05, but 2{s12} is the first term of the branching value, which "
        "the few sites make 0 here",
        th.s);
  } else if (th.s > 0 && AtMost(th.s, kHaldaneBound) && (th.regime == Regime::Favoured || over)) {
    h.value = 2 * th.s;
    h.takeover = !over;
    h.meaning =
        over ? "chance of escaping early loss, not of taking over" : "chance of taking over";
    h.condition =
        Num("0 < {s12} = %.4f {<=} 0.05, where 2{s12} is within 7%% of the branching value", th.s);
  } else if (th.s <= 0) {
    h.condition = Num("{s12} = %.4f {<=} 0: 2{s12} is not a chance", th.s);
  } else {
    h.condition =
        Num("{s12} = %.4f > 0.05: 2{s12} is a chance only for a small advantage "
            "(0 < {s12} {<=} 0.05)",
            th.s);
  }

  Prediction& k = th.kimura;
  const std::string diffusion =
      Fmt("diffusion with {Ne} = 2 {x} sites = %.0f (the breeders of a generation) and "
          "p = 1/(4 {x} sites); weak selection, |{s12}| and |{s11}| {<=} 0.1",
          th.ne);
  if (th.weak) {
    k.value = KimuraDominance(th.s, th.s11, th.ne, th.p);
    k.takeover = !over || th.hold == Hold::Soon;
    switch (th.regime) {
      case Regime::Overdominant:
        k.meaning = th.hold == Hold::Soon
                        ? "chance of taking over (the balance is left soon: "
                          "a run ends in takeover or dieout)"
                        : "chance that a run never cut short ends in takeover rather than "
                          "dieout; here escaped runs are held near p* (see the balance), so "
                          "it is not the proportion's chance";
        break;
      case Regime::Underdominant:
        k.meaning = Num("chance of crossing p^ = %.4f by drift, and so of taking over", balance);
        break;
      default:
        k.meaning = "chance of taking over";
    }
    k.condition = diffusion + (th.few_sites ? kKimuraFew : kKimuraLarge);
  } else {
    k.condition =
        Fmt("|{s12}| = %.4f or |{s11}| = %.4f above 0.1: the diffusion holds for weak "
            "selection only",
            std::fabs(th.s), std::fabs(th.s11));
  }

  // Mean times, as run lengths: the run's first generation counted.
  TimePrediction& tt = th.takeover_time;
  if (th.weak) {
    const double t = MeanFixationTime(th.s, th.s11, th.ne, th.p);
    if (std::isfinite(t)) tt.value = 1 + t;
    tt.comparable = tt.value && (!over || th.hold == Hold::Soon);
    tt.meaning = over && th.hold != Hold::Soon
                     ? "mean length of a run that takes over, were no run cut short (the time "
                       "near p* included); not comparable here, where escaped runs are held"
                     : "mean length of a run that takes over";
    tt.condition = diffusion +
                   "; 1 + the diffusion's mean time to a takeover, of the paths that take "
                   "over (a run's length counts its first generation)" +
                   (over ? "; near a balance the diffusion is rougher: measured at 200 sites "
                           "(4,2) the simulated mean 7% below this value"
                    : th.few_sites ? kTakeoverTimeFew
                                   : kTakeoverTimeMeasured);
    if (!tt.value)
      tt.condition =
          "the time is too long for a number (more than 10^308 generations); " + tt.condition;
  } else {
    tt.condition = k.condition;
  }

  TimePrediction& dt = th.dieout_time;
  const double criticality = std::fabs(b.lambda * b.b - 1);
  if (b.cap_binds && b.loss_time && criticality >= 1.0 / par.num) {
    dt.value = 1 + *b.loss_time;
    dt.comparable = !over || th.hold == Hold::VeryLong;
    dt.meaning = over ? "mean length of a run lost early, before reaching the balance"
                      : "mean length of a run that dies out";
    dt.condition = Fmt("branching process: 1 + E[T | loss], T the generations until a lost "
                       "line's last copy is gone; |{lambda}{*}b {-} 1| = %.4f {>=} 1/sites, "
                       "so selection decides a lost line's fate while it is small",
                       criticality) +
                   (over ? "; lines lost after being held near p* come on top" : "") +
                   kBranchingLossMeasured;
  } else if (th.weak) {
    const double t = MeanLossTime(th.s, th.s11, th.ne, th.p);
    if (std::isfinite(t)) dt.value = 1 + t;
    dt.comparable = dt.value && !over;
    dt.meaning = "mean length of a run that dies out";
    dt.condition = diffusion +
                   "; 1 + the diffusion's mean time to a loss, of the paths that lose A1" +
                   (b.cap_binds ? Fmt("; the branching process does not decide it, "
                                      "|{lambda}{*}b {-} 1| = %.4f < 1/sites",
                                      criticality)
                                : std::string()) +
                   kDiffusionLossMeasured;
  } else {
    dt.condition = b.cap_binds ? Fmt("|{lambda}{*}b {-} 1| = %.4f < 1/sites, near the critical "
                                     "process, and selection too strong for the diffusion",
                                     criticality)
                               : k.condition;
  }
  return th;
}

}  // namespace kirveth
