// A text-mode series with the default replies, seeded from the clock.
#include <cstdio>
#include <ctime>

#include "one_run.h"
#include "parameters.h"
#include "poisson.h"
#include "statistics.h"

int main() {
  using namespace kirveth;
  // Static because the family-size tables inside make it large for the stack.
  static Series s;
  // The empty replies select the default for each question.
  GetParameterValues({}, s, s);
  ResetStatistics(s);
  Poisson(s, s);
  const std::time_t now = std::time(nullptr);
  const std::tm* t = std::localtime(&now);
  // Seconds since local midnight: 01:02:03 gives 3600 + 120 + 3 = 3723.
  s.seed = SeedFromClock(t->tm_hour * 3600.0 + t->tm_min * 60.0 + t->tm_sec);
  s.randint = s.seed;
  s.ma = 1;
  NullSink sink;
  RunSeries(s, sink);
  std::printf("seed %u: %d takeovers, %d dieouts, %u slow dieouts, %d crashes, %d runs\n", s.seed,
              s.A2Ext, s.A1Ext, s.slowdie, s.crashes, s.runs);
}
