// What theory predicts for the takeover of a single new A1, set beside the simulated
// proportion by kirveth-batch and by the lesson beside the web page's canvas. Plain
// computation: no threads, no files, no command line.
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
  bool cap_binds = false;     // w22^2 > 2
  double b = 0.0;             // chance that a newborn copy breeds (when the cap binds)
  double lambda = 0.0;        // mean copies left by a breeding copy
  bool supercritical = false; // lambda * b > 1: a line can last for ever
  double extinction = 1.0;    // q, the smallest root of q = 1 - b + b exp(-lambda (1 - q))
  // 1 - exp(-lambda (1 - q)): the introduced male always breeds. Only when the cap binds and
  // the process is supercritical; otherwise A1 is lost for certain in a large population.
  std::optional<double> takeover;
};
Branching BranchingTakeover(double w12, double w22);

// When the branching process applies and what it assumes, in one line of plain text.
std::string BranchingCondition(const Branching& b);

// The heterozygote's advantage s = w12 / w22 - 1.
double Advantage(double w12, double w22);

// Haldane's 2s, defined for an advantage s > 0.
std::optional<double> Haldane(double s);

// Kimura's fixation probability u = (1 - exp(-4 Ne s p)) / (1 - exp(-4 Ne s)); p when s = 0.
double Kimura(double s, double ne, double p);

// Every prediction for one parameter set.
struct Theory {
  Branching branching;
  double s = 0.0;                 // w12 / w22 - 1
  std::optional<double> haldane;  // 2s
  double ne = 0.0, p = 0.0;       // 2 * sites, 1 / (4 * sites)
  double kimura = 0.0;
};
Theory Predict(const Parameters& par);

}  // namespace kirveth
