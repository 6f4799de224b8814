// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parameters.h"

#include <cmath>

namespace kirveth {

void SetSites(i32 num, Parameters& par, RunStatistics& st) {
  par.num = num;
  par.pop = 2 * static_cast<u32>(par.num);
  st.min_genes = 2 * par.pop;
  st.nmax = static_cast<u32>(par.num);

  const u32 n = static_cast<u32>(par.num);
  const u32 ni[6] = {0, 0, n, 1, 0, n - 1};
  for (int k = 0; k < 6; ++k) par.ni[k] = ni[k];

  const u32 n12 = ni[0] + ni[3];
  const u32 a1 = 2 * (ni[1] + ni[4]) + n12;
  const u32 a2 = 2 * (ni[2] + ni[5]) + n12;
  // One A1 among 4 * num genes: with 200 sites a1 is 1 and a2 is 2 * 399 + 1 = 799, giving
  // 0.00125.
  par.p_A1 = static_cast<double>(a1) / (a1 + a2);
}

void SetDeviations(double d12, double d11, Parameters& par) {
  const double fit[3] = {d12 + 100, d11 + 100, 100};
  for (int j = 0; j < 3; ++j) {
    par.fit[j] = fit[j];
    par.fitp[j] = fit[j];
    par.v[j] = 1.0;
    // Poisson takes w[f] * w[g] as a mating's mean family size, so each parent carries a factor
    // sqrt(2.5): 12 x 22 at d12 = 2 gives 2.5 * 1.02 = 2.55.
    par.w[j] = std::sqrt(2.5) * fit[j] / 100;
  }
  for (int j = 0; j < 3; ++j) par.vw[j] = par.v[j] * par.w[j];
}

void SetDelay(double seconds, Parameters& par) { par.delay = seconds; }

void SetParameters(const ParameterValues& values, Parameters& par, RunStatistics& st) {
  // Counted in generations over all runs of the series: RunSeries starts no new run once ma
  // exceeds it.
  par.max = values.budget;
  SetSites(values.sites, par, st);
  SetDeviations(values.d12, values.d11, par);
  SetDelay(values.delay, par);
}

}  // namespace kirveth
