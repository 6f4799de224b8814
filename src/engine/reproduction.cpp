#include "engine/reproduction.h"

#include "engine/reproduction_steps.h"

namespace kirveth {

// The generator stays in a local for the whole call: a store and reload through the series
// would add its latency to every step of the draw chain.
void ReproductionScalar(Series& s) {
  if (s.source == RandomSource::Classic) {
    u32 r = s.randint;
    s.draws += ReproductionSteps<phases::ClassicScalar>(s, r);
    s.randint = r;
  } else {
    XoshiroReproduction<phases::XoshiroScalar>(s, false);
  }
}

}  // namespace kirveth
