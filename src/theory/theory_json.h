// The theory for a single new A1 as a JSON object, in kirveth-batch's document and in the
// lesson beside the web page's canvas alike.
#pragma once

#include <nlohmann/json.hpp>

#include "theory/theory.h"

namespace kirveth {

// {"branching": {...}, "s", "haldane_2s", "kimura_u", "Ne", "p"}; null for what is not
// defined.
nlohmann::ordered_json ToJson(const Theory& th);

}  // namespace kirveth
