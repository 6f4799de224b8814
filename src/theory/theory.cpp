// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/theory.h"

#include <algorithm>
#include <cmath>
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
  // b never reaches the large colony's 2/w22^2: min(sites, 1 + X, Y) / (1 + X) <= sites /
  // (1 + X), whose mean is (2/w22^2)(1 - exp(-mean of X)). So lambda b = (w12/w22) x
  // b w22^2/2, the second factor below 1; written so, a neutral heterozygote (w12 = w22) is
  // never taken as supercritical by the last bits of the sum that gives b (at 1000 sites it
  // came out 0.8000000000000015, above its bound, and a takeover chance of 1e-8 with it).
  const double below_large = std::min(1.0, r.b * r.w22_squared / 2);
  r.supercritical = w12 / w22 * below_large > 1;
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

// A coefficient as the conditions write it.
Value Four(double v) { return Number("%.4f", v); }

}  // namespace

Text BranchingCondition(const Branching& b) {
  if (!b.cap_binds) {
    // TRANSLATORS: why the branching process does not apply: w₂₂² (at most 2). The texts of
    // theory write the notation's symbols as {s12}, {s11}, {w12}, {w22}, {^2}, {lambda},
    // {*}, {<=}, {>=}, {-}, {x}, {p^}, {Ne}: keep them as they are (the page shows them as
    // s₁₂, s₁₁, w₁₂, w₂₂, ², λ, ·, ≤, ≥, −, ×, p̂, Nₑ).
    return {N_("the nest-site cap does not bind ({w22}{^2} = %s {<=} 2), so this branching "
               "process does not describe the model"),
            {Four(b.w22_squared)}};
  }
  const Value lambda_b = Four(b.lambda * b.b), lambda = Four(b.lambda);
  const Value breeds = Four(b.b), w22_squared = Four(b.w22_squared);
  const Value large_b = Four(2 / b.w22_squared);
  if (b.supercritical) {
    if (b.finite) {
      // TRANSLATORS: the branching process's assumptions in a colony of a given number of
      // sites: w₂₂², b, b in a large colony (2/w₂₂²), λ and λ·b, in this order. X and Y are
      // the numbers of a newborn copy's fellow young of its own sex and of the other.
      return {N_("nest-site cap binds, {w22}{^2} = %1$s > 2: a newborn copy breeds with b = %2$s "
                 "(b = E[min(sites, 1 + X, Y) / (1 + X)], X and Y the other young of its sex and "
                 "of the other, Poisson with mean sites {x} {w22}{^2}/2; 2/{w22}{^2} = %3$s in a "
                 "large colony) and leaves Poisson({lambda} = {w12}{*}{w22}/2 = %4$s) copies; "
                 "{lambda}{*}b = %5$s > 1"),
              {w22_squared, breeds, large_b, lambda, lambda_b}};
    }
    // TRANSLATORS: the branching process's assumptions in a large colony: w₂₂², b, λ and
    // λ·b, in this order.
    return {N_("nest-site cap binds, {w22}{^2} = %1$s > 2: a newborn copy breeds with b = "
               "2/{w22}{^2} = %2$s and leaves Poisson({lambda} = {w12}{*}{w22}/2 = %3$s) copies; "
               "{lambda}{*}b = %4$s > 1"),
            {w22_squared, breeds, lambda, lambda_b}};
  }
  // A colony whose few sites make the process critical or below, where a large one's is not.
  const double large = b.lambda * 2 / b.w22_squared;
  if (b.finite && large > 1) {
    // TRANSLATORS: λ·b (at most 1), λ, b, b in a large colony (2/w₂₂²) and λ·2/w₂₂² (above
    // 1), in this order.
    return {N_("{lambda}{*}b = %1$s {<=} 1 ({lambda} = {w12}{*}{w22}/2 = %2$s, the copies a "
               "breeding copy leaves; a newborn copy breeds with b = %3$s (b = E[min(sites, 1 + X, "
               "Y) / (1 + X)], X and Y the other young of its sex and of the other, Poisson with "
               "mean sites {x} {w22}{^2}/2; 2/{w22}{^2} = %4$s in a large colony)): in a colony of "
               "this size a young copy breeds too seldom for a line to last, though in a large "
               "one it would ({lambda}{*}2/{w22}{^2} = %5$s > 1)"),
            {lambda_b, lambda, breeds, large_b, Four(large)}};
  }
  if (b.finite) {
    // TRANSLATORS: λ·b (at most 1), λ, b and b in a large colony (2/w₂₂²), in this order.
    return {N_("{lambda}{*}b = %1$s {<=} 1 ({lambda} = {w12}{*}{w22}/2 = %2$s, the copies a "
               "breeding copy leaves; a newborn copy breeds with b = %3$s (b = E[min(sites, 1 + X, "
               "Y) / (1 + X)], X and Y the other young of its sex and of the other, Poisson with "
               "mean sites {x} {w22}{^2}/2; 2/{w22}{^2} = %4$s in a large colony)): in a large "
               "colony a rare A1 is lost for certain"),
            {lambda_b, lambda, breeds, large_b}};
  }
  // TRANSLATORS: λ·b (at most 1), λ and b, in this order.
  return {N_("{lambda}{*}b = %1$s {<=} 1 ({lambda} = {w12}{*}{w22}/2 = %2$s, the copies a "
             "breeding copy leaves; a newborn copy breeds with b = 2/{w22}{^2} = %3$s): in a "
             "large colony a rare A1 is lost for certain"),
          {lambda_b, lambda, breeds}};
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
// the simulation lay from each value, beyond a series' interval. Each is the last statement
// of a value's condition.
const char* const kBranchingLarge =
    // TRANSLATORS: how far the simulation was measured from the branching process's takeover
    // chance. The deviations are pairs of the two fitness deviations (12 and 11) in percent.
    N_("measured at 100 to 1000 sites (deviations 2,4 and 4,4): the simulated proportion within "
       "3%% of this value at 100 sites, within 2%% from 200 sites on (0.2%% and 1.7%% below it at "
       "200)");
const char* const kBranchingFew =
    // TRANSLATORS: as the note above, in a colony of fewer than 100 sites.
    N_("few sites (fewer than 100): the population's size swings and drift decides a line's "
       "fate as much as selection; measured at 50 sites the simulated proportion 43%% above this "
       "value for deviations 2,4 and 8%% above for 4,4, at 20 sites 0.030 and 0.047 where the "
       "process gives 0 and 0.006");
const char* const kKimuraLarge =
    // TRANSLATORS: how far the simulation was measured from Kimura's u.
    N_("measured at 100 to 1000 sites (deviations 2,4 and 4,4): the simulated proportion 0.5%% "
       "to 1.6%% below this value");
const char* const kKimuraFew =
    // TRANSLATORS: as the note above, in a colony of fewer than 100 sites.
    N_("few sites (fewer than 100): the population's size swings; measured, the simulated "
       "proportion 3%% below this value at 50 sites and 25%% below at 20 (deviations 2,4 and 4,4)");
const char* const kTakeoverTimeMeasured =
    // TRANSLATORS: how far the simulation was measured from the diffusion's mean takeover time.
    N_("measured at 50 to 1000 sites (deviations 2,4 and 4,4): the simulated mean 1.4%% to 2.1%% "
       "above this value");
const char* const kTakeoverTimeFew =
    // TRANSLATORS: as the note above, in a colony of fewer than 100 sites.
    N_("few sites: at 20 sites the simulated mean was measured 11%% to 15%% below this value");
const char* const kTakeoverTimeBalance =
    // TRANSLATORS: how far the simulation was measured from the diffusion's mean takeover time
    // under overdominance (4,2: the deviations of 12 and 11).
    N_("near a balance the diffusion is rougher: measured at 200 sites (4,2) the simulated mean "
       "7%% below this value");
const char* const kBranchingLossMeasured =
    // TRANSLATORS: how far the simulation was measured from the branching process's mean
    // dieout time.
    N_("measured at 200 to 1000 sites: the simulated mean up to 2.5%% above this value (4%% at "
       "100 sites)");
const char* const kDiffusionLossMeasured =
    // TRANSLATORS: how far the simulation was measured from the diffusion's mean dieout time.
    N_("a single copy's first generations are not a diffusion: measured at 200 sites the "
       "simulated mean 3%% to 4%% below this value (deviations 0,4 and 0,0)");

const char* const kTakingOver =
    // TRANSLATORS: what a value of theory is: the chance that a single new A1 takes over.
    N_("chance of taking over");
const char* const kEscaping =
    // TRANSLATORS: a branching process's value under overdominance.
    N_("chance of escaping early loss (the line then reaches the balance p*; compare the escape "
       "proportion where a run limit is set)");

// What a balance's mean time means for runs that may last `horizon` generations.
Hold HoldOf(double exit_time, bool bound, u32 horizon) {
  const double h = horizon;
  if (exit_time >= kHoldFactor * h) return Hold::VeryLong;
  if (!bound && exit_time <= h / kHoldFactor) return Hold::Soon;
  return Hold::Comparable;
}

// The longest a run may last: the run limit, or the series' budget (a run limit at or above
// the budget never ends a run); and whether a run that lasts it is held or still going.
enum class Horizon { RunLimit, BudgetHeld, BudgetGoing };

// The statement on how long an escaped line stays near p* and what follows for the runs, for
// each hold, horizon and kind of mean time (a lower bound where selection is strong, which
// gives no chance from p*; the diffusion's own otherwise). Values: the mean time, then where
// the diffusion's own, the chance of a takeover from p*, then the horizon's generations.
struct HoldMessages {
  Hold hold;
  bool bound;
  const char* by_horizon[3];  // RunLimit, BudgetHeld, BudgetGoing
};
const HoldMessages kHoldMessages[] = {
    {Hold::VeryLong,
     true,
     {// TRANSLATORS: the statement that ends the sentence on overdominance where a line that
      // escaped early loss is held near the balance p* far longer than a run may last: the
      // lower bound of its mean time to leave p* (as "1.054e+08 generations"; the parenthesis
      // explains a bound for strong selection), and the run limit (as 5,000).
      N_("an escaped line is held near p* for very long: at least about %1$s on average (the "
         "diffusion's mean time to leave p* for the same balance with |s| scaled down to 0.1; "
         "stronger selection holds it longer), far beyond the run limit of %2$s generations, so "
         "escaped runs are held"),
      // TRANSLATORS: as the statement above, where the longest a run may last is the series'
      // budget (as 5,000,000) and a run limit holds the runs.
      N_("an escaped line is held near p* for very long: at least about %1$s on average (the "
         "diffusion's mean time to leave p* for the same balance with |s| scaled down to 0.1; "
         "stronger selection holds it longer), far beyond the series' budget of %2$s "
         "generations, so escaped runs are held"),
      // TRANSLATORS: as the statement above, with no run limit: the runs are still going when
      // the budget is spent.
      N_("an escaped line is held near p* for very long: at least about %1$s on average (the "
         "diffusion's mean time to leave p* for the same balance with |s| scaled down to 0.1; "
         "stronger selection holds it longer), far beyond the series' budget of %2$s "
         "generations, so within it they are still going")}},
    {Hold::VeryLong,
     false,
     {// TRANSLATORS: the statement that ends the sentence on overdominance where a line that
      // escaped early loss is held near the balance p* far longer than a run may last: its
      // mean time to leave p* (as "1.054e+08 generations") and the run limit (as 5,000).
      N_("an escaped line is held near p* for very long: about %1$s on average (the diffusion's "
         "mean time to leave p*), far beyond the run limit of %2$s generations, so escaped runs "
         "are held"),
      // TRANSLATORS: as the statement above, where the longest a run may last is the series'
      // budget (as 5,000,000) and a run limit holds the runs.
      N_("an escaped line is held near p* for very long: about %1$s on average (the diffusion's "
         "mean time to leave p*), far beyond the series' budget of %2$s generations, so escaped "
         "runs are held"),
      // TRANSLATORS: as the statement above, with no run limit: the runs are still going when
      // the budget is spent.
      N_("an escaped line is held near p* for very long: about %1$s on average (the diffusion's "
         "mean time to leave p*), far beyond the series' budget of %2$s generations, so within "
         "it they are still going")}},
    {Hold::Soon,
     false,
     {// TRANSLATORS: the statement that ends the sentence on overdominance where a line that
      // escaped early loss leaves the balance p* well within the longest a run may last: its
      // mean time to leave p* (as "14,777 generations"), the chance that it then takes over
      // (u from p*, as 0.99992) and the run limit (as 5,000,000).
      N_("an escaped line stays near p* for about %1$s on average (the diffusion's mean time to "
         "leave p*), and then takes over with the chance %2$s (u from p*) or dies out: well "
         "within the run limit of %3$s generations, so the runs end as takeover or dieout"),
      // TRANSLATORS: as the statement above, where the longest a run may last is the series'
      // budget.
      N_("an escaped line stays near p* for about %1$s on average (the diffusion's mean time to "
         "leave p*), and then takes over with the chance %2$s (u from p*) or dies out: well "
         "within the series' budget of %3$s generations, so the runs end as takeover or dieout"),
      N_("an escaped line stays near p* for about %1$s on average (the diffusion's mean time to "
         "leave p*), and then takes over with the chance %2$s (u from p*) or dies out: well "
         "within the series' budget of %3$s generations, so the runs end as takeover or "
         "dieout")}},
    {Hold::Comparable,
     true,
     {// TRANSLATORS: the statement that ends the sentence on overdominance where a line that
      // escaped early loss stays near the balance p* about as long as a run may last: the
      // lower bound of its mean time to leave p* (as "960,019 generations"; the parenthesis
      // explains a bound for strong selection), and the run limit (as 5,000).
      N_("an escaped line stays near p* for at least about %1$s on average (the diffusion's "
         "mean time to leave p* for the same balance with |s| scaled down to 0.1; stronger "
         "selection holds it longer): about as long as the run limit of %2$s generations, so "
         "some escaped runs are held and some end"),
      // TRANSLATORS: as the statement above, where the longest a run may last is the series'
      // budget (as 5,000,000) and a run limit holds the runs.
      N_("an escaped line stays near p* for at least about %1$s on average (the diffusion's "
         "mean time to leave p* for the same balance with |s| scaled down to 0.1; stronger "
         "selection holds it longer): about as long as the series' budget of %2$s generations, "
         "so some escaped runs are held and some end"),
      // TRANSLATORS: as the statement above, with no run limit: some runs are still going
      // when the budget is spent.
      N_("an escaped line stays near p* for at least about %1$s on average (the diffusion's "
         "mean time to leave p* for the same balance with |s| scaled down to 0.1; stronger "
         "selection holds it longer): about as long as the series' budget of %2$s generations, "
         "so some escaped runs are still going and some end")}},
    {Hold::Comparable,
     false,
     {// TRANSLATORS: the statement that ends the sentence on overdominance where a line that
      // escaped early loss stays near the balance p* about as long as a run may last: its
      // mean time to leave p* (as "960,019 generations"), the chance that it then takes over
      // (u from p*, as 0.99992) and the run limit (as 5,000).
      N_("an escaped line stays near p* for about %1$s on average (the diffusion's mean time to "
         "leave p*), and then takes over with the chance %2$s (u from p*) or dies out: about as "
         "long as the run limit of %3$s generations, so some escaped runs are held and some end"),
      // TRANSLATORS: as the statement above, where the longest a run may last is the series'
      // budget (as 5,000,000) and a run limit holds the runs.
      N_("an escaped line stays near p* for about %1$s on average (the diffusion's mean time to "
         "leave p*), and then takes over with the chance %2$s (u from p*) or dies out: about as "
         "long as the series' budget of %3$s generations, so some escaped runs are held and "
         "some end"),
      // TRANSLATORS: as the statement above, with no run limit: some runs are still going
      // when the budget is spent.
      N_("an escaped line stays near p* for about %1$s on average (the diffusion's mean time to "
         "leave p*), and then takes over with the chance %2$s (u from p*) or dies out: about as "
         "long as the series' budget of %3$s generations, so some escaped runs are still going "
         "and some end")}},
};

// The statement on how long an escaped line stays near p*, for the sentence on overdominance.
Message HoldStatement(const Theory& th) {
  const Horizon horizon = th.run_limit && th.run_limit == th.horizon ? Horizon::RunLimit
                          : th.run_limit                             ? Horizon::BudgetHeld
                                                                     : Horizon::BudgetGoing;
  // A lower bound of the time (strong selection) comes with no chance from p* and is never
  // said to be left soon; the diffusion's own time comes with that chance, which a line held
  // for very long is not said to take.
  const bool bound = th.exit_bound;
  Message m;
  for (const HoldMessages& h : kHoldMessages)
    if (h.hold == th.hold && h.bound == bound) m.format = h.by_horizon[static_cast<int>(horizon)];
  m.values.push_back(Words(TimeWords(*th.exit_time)));
  if (!bound && th.hold != Hold::VeryLong)
    m.values.push_back(ChanceValue(th.fixation_from_balance.value_or(0)));
  m.values.push_back(Grouped(th.horizon));
  return m;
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
  const Value sites = Number("%.0f", par.num);

  switch (th.regime) {
    case Regime::Neutral:
      // TRANSLATORS: what the values of theory mean for a neutral A1 ("sites": the colony's
      // nesting sites).
      th.meaning = {N_("A1 is neutral: its chance of taking over is its starting share "
                       "p = 1/(4 {x} sites)."),
                    {}};
      break;
    case Regime::Favoured:
      // TRANSLATORS: what the values of theory mean where A1 is favoured.
      th.meaning = {N_("A1 is favoured and A1A1 is at least as fit as A1A2: a line that escapes "
                       "early loss goes on to take over."),
                    {}};
      break;
    case Regime::Recessive:
      // TRANSLATORS: what the values of theory mean where only A1A1 is favoured.
      th.meaning = {N_("Only A1A1 is favoured: a rare A1 sits in heterozygotes of no advantage, "
                       "so it is lost unless drift carries it up to where homozygotes are "
                       "common."),
                    {}};
      break;
    case Regime::Overdominant:
      // TRANSLATORS: what the values of theory mean under overdominance: the balance p*, then
      // a statement on how long an escaped line stays near it (see those messages).
      th.meaning = {N_("Overdominance: the heterozygote is fittest, so selection holds A1 at the "
                       "balance p* = {s12}/(2{s12} {-} {s11}) = %1$s, the share of A1 at which "
                       "both alleles stay; %2$s."),
                    {Four(balance), Words(HoldStatement(th))}};
      break;
    case Regime::Underdominant:
      // TRANSLATORS: what the values of theory mean under underdominance: the unstable point
      // p^ (p with a circumflex).
      th.meaning = {N_("Underdominance: the heterozygote is least fit; below the unstable point "
                       "p^ = {s12}/(2{s12} {-} {s11}) = %s (the share of A1 where selection "
                       "changes direction) selection pushes A1 out, above it in, so a single A1 "
                       "takes over only if drift carries it across."),
                    {Four(balance)}};
      break;
    case Regime::Harmful:
      // TRANSLATORS: what the values of theory mean for a harmful A1.
      th.meaning = {N_("A1 is harmful: it takes over only by drift against selection."), {}};
      break;
  }

  // The branching process: a takeover chance when A1 goes all the way once established, the
  // chance of escaping early loss under overdominance, nothing otherwise.
  const Branching& b = th.branching;
  Prediction& bv = th.branching_value;
  const Message colony{
      // TRANSLATORS: a statement of the branching process's condition where a large colony
      // loses a rare A1 for certain ("it": A1); the value is the colony's number of nesting
      // sites.
      N_("in this colony of %s sites drift can still carry it to a takeover (see Kimura's u)"),
      {sites}};
  if (b.takeover && (th.regime == Regime::Favoured || over)) {
    bv.value = b.takeover;
    bv.meaning = {over ? kEscaping : kTakingOver, {}};
    bv.takeover = !over;
    bv.condition = BranchingCondition(b)
                       // TRANSLATORS: a statement of the branching process's condition: what
                       // it assumes.
                       .Then({N_("a large population"), {}})
                       .Then({th.few_sites ? kBranchingFew : kBranchingLarge, {}});
  } else if (!b.cap_binds) {
    bv.condition = BranchingCondition(b);
  } else if (th.regime == Regime::Recessive) {
    // TRANSLATORS: why the branching process gives no takeover chance where only A1A1 is
    // favoured.
    bv.condition = Text(N_("{s12} = 0: the heterozygotes carrying a rare A1 have no advantage, "
                           "the process is critical, and in a large colony a rare A1 is lost "
                           "for certain"),
                        {})
                       .Then(colony);
  } else if (!b.supercritical) {
    bv.condition = BranchingCondition(b).Then(colony);
  } else {
    bv.condition = BranchingCondition(b).Then(
        th.regime == Regime::Underdominant
            // TRANSLATORS: a statement of the branching process's condition, after its
            // assumptions, under underdominance.
            ? Message{N_("but A1A1 is less fit than A1A2, so a line that escapes early loss is "
                         "not carried to a takeover (see Kimura's u)"),
                      {}}  // TRANSLATORS: as the statement above, for a harmful A1.
            : Message{N_("but A1A1 is less fit than A1A2 and A1 harmful, so a line that escapes "
                         "early loss is not carried to a takeover (see Kimura's u)"),
                      {}});
  }

  Prediction& h = th.haldane;
  const Value s12 = Four(th.s);
  if (th.s > 0 && AtMost(th.s, kHaldaneBound) && (th.regime == Regime::Favoured || over) &&
      !b.takeover) {
    // 2 s12 is the first term of the branching value, which this colony's sites make 0.
    // TRANSLATORS: why Haldane's 2s₁₂ does not apply: s₁₂.
    h.condition = {N_("0 < {s12} = %s {<=} 0.05, but 2{s12} is the first term of the branching "
                      "value, which the few sites make 0 here"),
                   {s12}};
  } else if (th.s > 0 && AtMost(th.s, kHaldaneBound) && (th.regime == Regime::Favoured || over)) {
    h.value = 2 * th.s;
    h.takeover = !over;
    // TRANSLATORS: what Haldane's 2s₁₂ is under overdominance.
    h.meaning = {over ? N_("chance of escaping early loss, not of taking over") : kTakingOver, {}};
    h.condition = {
        // TRANSLATORS: when Haldane's 2s₁₂ holds: s₁₂.
        N_("0 < {s12} = %s {<=} 0.05, where 2{s12} is within 7%% of the branching value"),
        {s12}};
  } else if (th.s <= 0) {
    // TRANSLATORS: why Haldane's 2s₁₂ does not apply: s₁₂ (0 or negative).
    h.condition = {N_("{s12} = %s {<=} 0: 2{s12} is not a chance"), {s12}};
  } else {
    // TRANSLATORS: why Haldane's 2s₁₂ does not apply: s₁₂ (above 0.05).
    h.condition = {N_("{s12} = %s > 0.05: 2{s12} is a chance only for a small advantage "
                      "(0 < {s12} {<=} 0.05)"),
                   {s12}};
  }

  Prediction& k = th.kimura;
  const Message diffusion{
      // TRANSLATORS: a statement of the diffusion's condition: what it assumes. The value is
      // Nₑ, twice the colony's nesting sites.
      N_("diffusion with {Ne} = 2 {x} sites = %s (the breeders of a generation) and "
         "p = 1/(4 {x} sites); weak selection, |{s12}| and |{s11}| {<=} 0.1"),
      {Number("%.0f", th.ne)}};
  if (th.weak) {
    k.value = KimuraDominance(th.s, th.s11, th.ne, th.p);
    k.takeover = !over || th.hold == Hold::Soon;
    switch (th.regime) {
      case Regime::Overdominant:
        k.meaning = {th.hold == Hold::Soon
                         // TRANSLATORS: what Kimura's u is under overdominance, where a line
                         // leaves the balance well within a run's longest time.
                         ? N_("chance of taking over (the balance is left soon: a run ends in "
                              "takeover or dieout)")
                         // TRANSLATORS: what Kimura's u is under overdominance, where a line is
                         // held at the balance.
                         : N_("chance that a run never cut short ends in takeover rather than "
                              "dieout; here escaped runs are held near p* (see the balance), so "
                              "it is not the proportion's chance"),
                     {}};
        break;
      case Regime::Underdominant:
        // TRANSLATORS: what Kimura's u is under underdominance: the unstable point p^.
        k.meaning = {N_("chance of crossing p^ = %s by drift, and so of taking over"),
                     {Four(balance)}};
        break;
      default:
        k.meaning = {kTakingOver, {}};
    }
    k.condition = Text(diffusion).Then({th.few_sites ? kKimuraFew : kKimuraLarge, {}});
  } else {
    // TRANSLATORS: why the diffusion does not apply: |s₁₂| and |s₁₁|.
    k.condition = {N_("|{s12}| = %1$s or |{s11}| = %2$s above 0.1: the diffusion holds for weak "
                      "selection only"),
                   {Four(std::fabs(th.s)), Four(std::fabs(th.s11))}};
  }

  // Mean times, as run lengths: the run's first generation counted.
  TimePrediction& tt = th.takeover_time;
  if (th.weak) {
    const double t = MeanFixationTime(th.s, th.s11, th.ne, th.p);
    if (std::isfinite(t)) tt.value = 1 + t;
    tt.comparable = tt.value && (!over || th.hold == Hold::Soon);
    tt.meaning = {over && th.hold != Hold::Soon
                      // TRANSLATORS: what the diffusion's mean takeover time is under
                      // overdominance, where a line is held at the balance.
                      ? N_("mean length of a run that takes over, were no run cut short (the "
                           "time near p* included); not comparable here, where escaped runs are "
                           "held")
                      // TRANSLATORS: what a mean takeover time of theory is.
                      : N_("mean length of a run that takes over"),
                  {}};
    if (!tt.value)
      // TRANSLATORS: the first statement of a mean time's condition where the time is too
      // long for a double.
      tt.condition = {N_("the time is too long for a number (more than 10^308 generations)"), {}};
    tt.condition
        .Then(diffusion)
        // TRANSLATORS: a statement of the diffusion's mean takeover time's condition.
        .Then({N_("1 + the diffusion's mean time to a takeover, of the paths that take over (a "
                  "run's length counts its first generation)"),
               {}})
        .Then({over           ? kTakeoverTimeBalance
               : th.few_sites ? kTakeoverTimeFew
                              : kTakeoverTimeMeasured,
               {}});
  } else {
    tt.condition = k.condition;
  }

  TimePrediction& dt = th.dieout_time;
  const double criticality = std::fabs(b.lambda * b.b - 1);
  if (b.cap_binds && b.loss_time && criticality >= 1.0 / par.num) {
    dt.value = 1 + *b.loss_time;
    dt.comparable = !over || th.hold == Hold::VeryLong;
    dt.meaning = {over
                      // TRANSLATORS: what the branching process's mean dieout time is under
                      // overdominance.
                      ? N_("mean length of a run lost early, before reaching the balance")
                      // TRANSLATORS: what a mean dieout time of theory is.
                      : N_("mean length of a run that dies out"),
                  {}};
    // TRANSLATORS: a statement of the branching process's mean dieout time's condition:
    // |λ·b − 1|, at least 1/sites. E[T | loss] is the mean of T among the lost lines.
    dt.condition = {N_("branching process: 1 + E[T | loss], T the generations until a lost "
                       "line's last copy is gone; |{lambda}{*}b {-} 1| = %s {>=} 1/sites, so "
                       "selection decides a lost line's fate while it is small"),
                    {Four(criticality)}};
    // TRANSLATORS: a statement of the condition above, under overdominance.
    if (over) dt.condition.Then({N_("lines lost after being held near p* come on top"), {}});
    dt.condition.Then({kBranchingLossMeasured, {}});
  } else if (th.weak) {
    const double t = MeanLossTime(th.s, th.s11, th.ne, th.p);
    if (std::isfinite(t)) dt.value = 1 + t;
    dt.comparable = dt.value && !over;
    dt.meaning = {N_("mean length of a run that dies out"), {}};
    dt.condition = Text(diffusion).Then(
        // TRANSLATORS: a statement of the diffusion's mean dieout time's condition.
        {N_("1 + the diffusion's mean time to a loss, of the paths that lose A1"), {}});
    if (b.cap_binds)
      // TRANSLATORS: a statement of the diffusion's mean dieout time's condition: |λ·b − 1|,
      // below 1/sites.
      dt.condition.Then({N_("the branching process does not decide it, |{lambda}{*}b {-} 1| = "
                            "%s < 1/sites"),
                         {Four(criticality)}});
    dt.condition.Then({kDiffusionLossMeasured, {}});
  } else {
    dt.condition = b.cap_binds
                       // TRANSLATORS: why no mean dieout time of theory applies: |λ·b − 1|.
                       ? Text(N_("|{lambda}{*}b {-} 1| = %s < 1/sites, near the critical "
                                 "process, and selection too strong for the diffusion"),
                              {Four(criticality)})
                       : k.condition;
  }
  return th;
}

}  // namespace kirveth
