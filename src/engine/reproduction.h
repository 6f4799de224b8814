// Mating and reproduction: the adults of one generation are replaced by their offspring.
#pragma once

#include "series.h"

namespace kirveth {

// Precondition: 1 <= nmin, nmin <= ns[0], nmin <= ns[1], with ns taken from n.
// Afterwards n holds the offspring, noff is zero, randint has advanced by exactly the draws
// of the call (also added to `draws`), and nmate holds the call's matings folded by
// unordered type (diagonal and upper triangle; the lower triangle is zero).
void Reproduction(Series& s);

}  // namespace kirveth
