#include "theory/estimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kirveth {

Interval Wilson(double k, double n, double z) {
  const double p = k / n, z2 = z * z;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  // Rounding can put an end a hair outside [0, 1] when k is 0 or n.
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

MeanError MeanAndError(u64 count, u64 sum, double squares) {
  MeanError r;
  if (count == 0) return r;
  const double n = static_cast<double>(count);
  const double mean = static_cast<double>(sum) / n;
  r.mean = mean;
  if (count > 1) {
    // The sums are exact up to 2^53; the difference can round below 0 when every value is
    // the same.
    const double variance = std::max(0.0, (squares - static_cast<double>(sum) * mean) / (n - 1));
    r.se = std::sqrt(variance / n);
  }
  return r;
}

Proportion TakeoverProportion(u64 takeovers, u64 dieouts) {
  Proportion r;
  r.ended = takeovers + dieouts;
  if (r.ended == 0) return r;
  r.value = static_cast<double>(takeovers) / static_cast<double>(r.ended);
  r.wilson = Wilson(static_cast<double>(takeovers), static_cast<double>(r.ended));
  return r;
}

namespace {

// The lower edges, from 1 up to the largest that fits in 32 bits.
const std::vector<u32>& Edges() {
  static const std::vector<u32> edges = [] {
    std::vector<u32> e;
    for (int k = 0;; ++k) {
      const double edge = std::round(std::pow(10.0, k / 20.0));
      if (edge > 4294967295.0) break;
      if (e.empty() || static_cast<u32>(edge) > e.back()) e.push_back(static_cast<u32>(edge));
    }
    return e;
  }();
  return edges;
}

}  // namespace

int TimeHistogram::Bins() { return static_cast<int>(Edges().size()); }

u32 TimeHistogram::LowerEdge(int bin) { return Edges()[bin]; }

int TimeHistogram::BinOf(u32 generations) {
  const std::vector<u32>& e = Edges();
  // Lengths start at 1; a 0 would go with them.
  const auto above = std::upper_bound(e.begin(), e.end(), generations);
  return above == e.begin() ? 0 : static_cast<int>(above - e.begin()) - 1;
}

int TimeHistogram::used() const {
  int n = Bins();
  while (n > 0 && counts_[n - 1] == 0) --n;
  return n;
}

}  // namespace kirveth
