// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parameters.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace kirveth {

bool ReadLong(std::string_view text, i32& value) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  long long magnitude = 0;
  // Digits past the limit are still consumed but no longer added, so the magnitude stays far
  // inside 64 bits: 99999999999 stops growing at 9999999999 and then saturates to 2147483647.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (text[i] - '0');
  const long long signed_value = negative ? -magnitude : magnitude;
  value = signed_value > 2147483647LL    ? 2147483647
          : signed_value < -2147483648LL ? static_cast<i32>(-2147483648LL)
                                         : static_cast<i32>(signed_value);
  return true;
}

void GetParameterValues(const Replies& replies, Parameters& par, RunStatistics& st,
                        i32 most_sites) {
  par.max = 5000000;

  // The absolute value is formed in 64 bits, so that -2147483648 has one.
  long long sites = par.num;
  if (replies.sites.empty()) {
    sites = 200;
  } else {
    i32 read = par.num;
    ReadLong(replies.sites, read);
    sites = read < 0 ? -static_cast<long long>(read) : read;
  }
  // Tested before the range clamp and on kept values too: 301 gives 300 sites and the short
  // budget, while 1 gives the short budget and stays 1.
  if (sites % 100 == 1) {
    par.max = 20000;
    if (sites > 1) sites -= 1;
  }
  const long long most = most_sites < kMaxSites ? most_sites : kMaxSites;
  SetSites(static_cast<i32>(sites < 1 ? 1 : sites > most ? most : sites), par, st);

  double fit[3] = {2.0, 4.0, 0.0};
  if (!replies.deviations.empty()) {
    // sscanf needs a terminated string, which a string_view does not promise. A number it cannot
    // read keeps its default, so "3" alone gives 3 and 4.
    const std::string text(replies.deviations);
    std::sscanf(text.c_str(), "%lf %lf", &fit[0], &fit[1]);
  }
  fit[2] = 100;
  fit[0] = fit[0] + 100;
  fit[1] = fit[1] + 100;

  if (replies.delay.empty()) {
    par.delay = 2.0;
  } else {
    const std::string text(replies.delay);
    std::sscanf(text.c_str(), "%lf", &par.delay);
  }

  for (int j = 0; j < 3; ++j) {
    par.fit[j] = fit[j];
    par.fitp[j] = fit[j];
    par.v[j] = 1.0;
    // Poisson uses w[f] * w[g] as a mean, so the square root makes two parents at 100 give 2.5,
    // and 102 with 104 give 2.652.
    par.w[j] = std::sqrt(2.5) * fit[j] / 100;
  }

  for (int j = 0; j < 3; ++j) par.vw[j] = par.v[j] * par.w[j];
}

void SetSites(i32 num, Parameters& par, RunStatistics& st) {
  par.num = num;
  par.pop = 2 * static_cast<u32>(par.num);
  // Equals the gene count of the initial population; OneRun only lowers it, and only raises nmax.
  st.min_genes = 2 * par.pop;
  st.nmax = static_cast<u32>(par.num);

  const u32 n = static_cast<u32>(par.num);
  // Order is 12, 11, 22 for each sex. With num below 1, n - 1 would wrap.
  const u32 ni[6] = {0, 0, n, 1, 0, n - 1};
  for (int k = 0; k < 6; ++k) par.ni[k] = ni[k];

  const u32 n12 = ni[0] + ni[3];
  const u32 a1 = 2 * (ni[1] + ni[4]) + n12;
  const u32 a2 = 2 * (ni[2] + ni[5]) + n12;
  // One A1 among 4 * num genes: 200 sites give 1 / 800 = 0.00125.
  par.p_A1 = static_cast<double>(a1) / (a1 + a2);
}

}  // namespace kirveth
