// SPDX-License-Identifier: GPL-3.0-or-later
// The diffusion of one locus with dominance, for weak selection: the genotypes 22 : 12 : 11
// have fitnesses 1 : 1 + s12 : 1 + s11, the effective population is Ne, and A1 starts at the
// share p. Its chance of taking over and its mean times, from the diffusion's standard
// formulas, with
//   psi(x) = exp(-4 Ne s12 x - 2 Ne (s11 - 2 s12) x^2),  V(x) = x (1 - x) / (2 Ne).
//
// psi's integrals are error functions of a quadratic exponent (Dawson's function where the
// exponent's square term is positive), so every integral over x is of smooth functions
// given in closed form; it is taken by Gauss-Legendre rules on pieces that follow the
// integrand's places of change. Every quantity is carried as a logarithm, so nothing
// overflows however large Ne s is. The values are exact to about 1e-13 beyond what the
// rounding of the exponents themselves leaves (about 1e-16 x 4 Ne (|s12| + |s11|)).
#pragma once

namespace kirveth {

// The fixation probability u(p) = int_0^p psi / int_0^1 psi; p for s12 = s11 = 0.
double KimuraDominance(double s12, double s11, double ne, double p);

// The mean number of generations until A1 takes over, of the paths that do:
//   t1(p) = int_p^1 2 F G / (I V psi) dx + (G(p) / F(p)) int_0^p 2 F^2 / (I V psi) dx,
// F(x) = int_0^x psi, G(x) = int_x^1 psi, I = F(1).
double MeanFixationTime(double s12, double s11, double ne, double p);

// The mean number of generations until A1 is lost, of the paths that lose it (t1 with the
// roles of the two ends exchanged).
double MeanLossTime(double s12, double s11, double ne, double p);

// The mean number of generations until either allele is lost, from the share p (the time to
// leave a balance, from p*). +infinity when it is too long for a double.
double MeanExitTime(double s12, double s11, double ne, double p);

// log of int_0^L exp(-beta d - c d^2) dd for L > 0, any beta and c: the one special function
// the formulas above need. Exposed for its test.
double LogGaussIntegral(double beta, double c, double L);

// exp(x^2) erfc(x) for x >= 0, and Dawson's function exp(-x^2) int_0^x exp(t^2) dt for
// x >= 0, each to a relative accuracy of a few units in the last place. For their test.
double ScaledErfc(double x);
double Dawson(double x);

}  // namespace kirveth
