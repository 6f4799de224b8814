// SPDX-License-Identifier: GPL-3.0-or-later
// What theory predicts for a single new A1, set beside the simulated proportion by
// kirveth-batch and by the lesson beside the web page's canvas. Plain computation: no
// threads, no files, no command line; a pure function of the parameters.
//
// Every value carries the condition under which it holds. Where a theory does not apply to
// the parameters, its value is empty and the condition says why; callers print "does not
// apply" and the reason instead of a number.
#pragma once

#include <optional>
#include <string>

#include "engine/series.h"

namespace kirveth {

// The branching process of a rare A1 under the nest-site cap. A newborn copy breeds with
// probability b = 2 / w22^2 (the offspring of each sex outnumber the sites when w22^2 > 2)
// and then leaves a Poisson number of copies with mean lambda = w12 * w22 / 2.
struct Branching {
  double w22_squared = 0.0;
  bool cap_binds = false;      // w22^2 > 2
  double b = 0.0;              // chance that a newborn copy breeds (when the cap binds)
  double lambda = 0.0;         // mean copies left by a breeding copy
  bool supercritical = false;  // lambda * b > 1: a line can last for ever
  double extinction = 1.0;     // q, the smallest root of q = 1 - b + b exp(-lambda (1 - q))
  // 1 - exp(-lambda (1 - q)): the introduced male always breeds. Only when the cap binds and
  // the process is supercritical; otherwise A1 is lost for certain in a large population.
  std::optional<double> takeover;
};
Branching BranchingTakeover(double w12, double w22);

// When the branching process applies and what it assumes, in one line of plain text.
std::string BranchingCondition(const Branching& b);

// The heterozygote's advantage s = w12 / w22 - 1 (for A1A1 the same with w11).
double Advantage(double w12, double w22);

// Haldane's 2s is the first term of a rare line's chance of escaping loss; it is a chance
// only for a small advantage: 0 < s <= kHaldaneBound, where 2s exceeds the branching
// process's value by at most 7%. Empty outside that range (so never above 1).
inline constexpr double kHaldaneBound = 0.05;
std::optional<double> Haldane(double s);

// Kimura's fixation probability without dominance (A1A1's advantage twice the
// heterozygote's): u = (1 - exp(-4 Ne s p)) / (1 - exp(-4 Ne s)); p when s = 0.
double Kimura(double s, double ne, double p);

// Kimura's fixation probability from the diffusion with the genotypes' own fitnesses,
// 1 : 1 + s12 : 1 + s11 for 22 : 12 : 11:
//   u(p) = int_0^p psi / int_0^1 psi,  psi(x) = exp(-4 Ne s12 x - 2 Ne (s11 - 2 s12) x^2).
// The integrals are computed numerically (adaptive Simpson on pieces laid out around the
// integrand's peaks) to a relative accuracy of kKimuraAccuracy, beyond what the rounding of
// the exponents themselves leaves (about 1e-16 x 4 Ne (|s12| + |s11|), so 1e-7 at a billion
// sites); no overflow for any Ne and any s12, s11 (a chance too small for a double is 0).
inline constexpr double kKimuraAccuracy = 1e-8;
double KimuraDominance(double s12, double s11, double ne, double p);

// The diffusion describes the model for weak selection only: |s12| and |s11| at most this.
inline constexpr double kWeakSelection = 0.1;

// Below this many nesting sites the population's size swings (at 20 sites it crashes now and
// then), and the branching value lies above the simulated proportion by more than a series'
// 95% interval: measured with kirveth-batch (6 series of 5,000,000 generations a point) 28%,
// 7%, 5%, 2.6% and 2.4% above at 20, 30, 40, 50 and 70 sites for deviations 2,4, and 16 to
// 22% at 20 sites, 2% at 70 for 5,10 and 10,20; from 100 sites on within 2%.
inline constexpr int kFewSites = 100;

// What the two fitnesses make of a single new A1.
enum class Regime {
  Neutral,        // s12 = s11 = 0
  Favoured,       // s12 > 0 and s11 >= s12: A1 goes all the way once it has escaped loss
  Recessive,      // s12 = 0 < s11: only the homozygote has the advantage
  Overdominant,   // s12 > 0 and s11 < s12: a stable balance at p* = s12 / (2 s12 - s11)
  Underdominant,  // s12 < 0 <= s11: an unstable point p^ = s12 / (2 s12 - s11) to cross
  Harmful,        // s12 <= 0 and s11 < 0 (not both zero)
};
// A few words for the regime: "A1 favoured", "overdominance (heterozygote fittest)", ...
const char* RegimeName(Regime r);

// One theoretical value. `value` is empty where the theory does not apply, and `condition`
// then says why; otherwise `meaning` says what the number is a chance of and `condition`
// when it holds.
struct Prediction {
  std::optional<double> value;
  std::string meaning;
  std::string condition;
  // The value is the chance that a run ends in takeover, as the simulated proportion counts
  // it (not under overdominance, where it is an escape or an eventual chance).
  bool takeover = false;
};

// Every prediction for one parameter set.
struct Theory {
  Branching branching;
  double s = 0.0;    // s12 = w12 / w22 - 1
  double s11 = 0.0;  // w11 / w22 - 1
  Regime regime = Regime::Neutral;
  // The deterministic balance (overdominance) or unstable point (underdominance).
  std::optional<double> balance;
  double ne = 0.0, p = 0.0;    // 2 * sites (the breeders of a generation), 1 / (4 * sites)
  bool few_sites = false;      // sites < kFewSites
  Prediction branching_value;  // takeover, or escape from early loss under overdominance
  Prediction haldane;          // 2 s12, as the branching value's small-s form
  Prediction kimura;           // the diffusion's fixation probability with dominance
  std::string meaning;         // what the numbers mean for this regime, in one sentence
};
Theory Predict(const Parameters& par);

}  // namespace kirveth
