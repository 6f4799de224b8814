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
#include "theory/diffusion.h"
#include "theory/wording.h"

namespace kirveth {

// The branching process of a rare A1 under the nest-site cap. A newborn copy breeds with
// probability b and then leaves a Poisson number of copies with mean lambda = w12 * w22 / 2.
// In a colony of `sites` nesting sites, b = E[min(sites, 1 + X, Y) / (1 + X)]: the copy is
// one of 1 + X young of its sex, X and Y the other young of either sex, Poisson with mean
// sites * w22^2 / 2, and min(sites, females, males) of them breed. In a large colony
// (sites 0) b = 2 / w22^2, the offspring of each sex outnumbering the sites when w22^2 > 2.
struct Branching {
  double w22_squared = 0.0;
  bool cap_binds = false;      // w22^2 > 2
  bool finite = false;         // b for a colony of a given number of sites
  double b = 0.0;              // chance that a newborn copy breeds (when the cap binds)
  double lambda = 0.0;         // mean copies left by a breeding copy
  bool supercritical = false;  // lambda * b > 1: a line can last for ever
  double extinction = 1.0;     // q, the smallest root of q = 1 - b + b exp(-lambda (1 - q))
  // 1 - exp(-lambda (1 - q)): the introduced male always breeds. Only when the cap binds and
  // the process is supercritical; otherwise A1 is lost for certain in a large population.
  std::optional<double> takeover;
  // The mean number of generations from the introduction until the last copy of a lost line
  // is gone, E[T | loss] (T = 1 when the male leaves no copy), when the cap binds and the
  // process is not critical (lambda * b = 1 makes it infinite).
  std::optional<double> loss_time;
};
Branching BranchingTakeover(double w12, double w22, i32 sites = 0);

// b = E[min(sites, 1 + X, Y) / (1 + X)] as above, summed exactly over X and Y.
double BreedingChance(double w22, i32 sites);

// When the branching process applies and what it assumes.
Text BranchingCondition(const Branching& b);

// The heterozygote's advantage s = w12 / w22 - 1 (for A1A1 the same with w11), formed as
// (w12 - w22) / w22 so that a deviation of 5% gives 0.05 itself.
double Advantage(double w12, double w22);

// Haldane's 2s is the first term of a rare line's chance of escaping loss; it is a chance
// only for a small advantage: 0 < s <= kHaldaneBound, where 2s exceeds the branching
// process's value by at most 7%. Empty outside that range (so never above 1).
inline constexpr double kHaldaneBound = 0.05;
std::optional<double> Haldane(double s);

// Kimura's fixation probability without dominance (A1A1's advantage twice the
// heterozygote's): u = (1 - exp(-4 Ne s p)) / (1 - exp(-4 Ne s)); p when s = 0.
double Kimura(double s, double ne, double p);

// The diffusion describes the model for weak selection only: |s12| and |s11| at most this.
inline constexpr double kWeakSelection = 0.1;

// Below this many nesting sites the population's size swings (at 20 sites it crashes now and
// then) and a line's fate is decided by drift as much as by selection: the values of theory
// lie further from the simulation than a series' 95% interval, as the conditions say.
inline constexpr int kFewSites = 100;

// A balance is held "for very long" where the diffusion's mean time to leave it is at least
// this many times the longest a run may last (the run limit, or else the series' budget), and
// left "soon" where it is at most that longest time over this.
inline constexpr double kHoldFactor = 10;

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
// when it holds. The texts are messages with their values (wording.h), which hold the
// notation's symbols as tokens ({s12}, {lambda}, {<=}, ...): Plain() writes them in ASCII,
// Typeset() as the lesson's files have them, and the page's wording in its language.
struct Prediction {
  std::optional<double> value;
  Text meaning;
  Text condition;
  // The value is the chance that a run ends in takeover, as the simulated proportion counts
  // it (not under overdominance, where it is an escape or an eventual chance, unless the
  // balance is left soon).
  bool takeover = false;
};

// A mean time of theory, as a mean run length in generations: the run's first generation
// counted, as the program counts a run's length.
struct TimePrediction {
  std::optional<double> value;
  Text meaning;
  Text condition;
  // The value compares with the simulated mean time of the runs of that kind.
  bool comparable = false;
};

// How long a line that has escaped early loss stays near a stable balance, against the
// longest a run may last.
enum class Hold {
  None,        // no stable balance
  Soon,        // left well within a run's longest time: runs end as takeover or dieout
  Comparable,  // about as long: some runs are held, some end
  VeryLong,    // far longer: escaped runs are held (or still going at the budget's end)
};

// Every prediction for one parameter set.
struct Theory {
  Branching branching;
  double s = 0.0;    // s12 = (w12 - w22) / w22
  double s11 = 0.0;  // (w11 - w22) / w22
  Regime regime = Regime::Neutral;
  // The deterministic balance p* (overdominance) or unstable point p^ (underdominance).
  std::optional<double> balance;
  double ne = 0.0, p = 0.0;  // 2 * sites (the breeders of a generation), 1 / (4 * sites)
  bool few_sites = false;    // sites < kFewSites
  bool weak = false;         // |s12|, |s11| <= kWeakSelection: the diffusion applies
  u32 run_limit = 0;         // the per-run limit the theory was set beside (0: none)
  u32 horizon = 0;           // the longest a run may last: the run limit, or the budget
  // Under overdominance: the diffusion's mean time to leave p* (generations; infinite where
  // too long for a double), a lower bound where selection is strong (the diffusion of the same
  // balance with |s| scaled down to kWeakSelection; stronger selection holds it longer), the
  // chance of a takeover from p* (weak selection), and what the time means for the runs.
  std::optional<double> exit_time;
  bool exit_bound = false;
  std::optional<double> fixation_from_balance;
  Hold hold = Hold::None;
  Prediction branching_value;    // takeover, or escape from early loss under overdominance
  Prediction haldane;            // 2 s12, as the branching value's small-s form
  Prediction kimura;             // the diffusion's fixation probability with dominance
  TimePrediction takeover_time;  // the diffusion's mean time of a takeover
  TimePrediction dieout_time;    // the branching process's, or the diffusion's, of a dieout
  Text meaning;                  // what the numbers mean for this regime
};
// The theory for the series' parameters; `run_limit` (0: none) is the limit on a run's
// length that the runs are counted with, which decides what a balance means for them.
Theory Predict(const Parameters& par, u32 run_limit = 0);

}  // namespace kirveth
