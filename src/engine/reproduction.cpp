// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reproduction.h"

#include "engine/reproduction_steps.h"

namespace kirveth {

void ReproductionScalar(Series& s) {
  // s.source selects between the two sets; false has the long source's blocks filled without AVX2.
  Reproduce<phases::ClassicScalar, phases::XoshiroScalar>(s, false);
}

}  // namespace kirveth
