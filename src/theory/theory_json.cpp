#include "theory/theory_json.h"

namespace kirveth {
namespace {

using json = nlohmann::ordered_json;

json OrNull(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

json ToJson(const Theory& th) {
  const Branching& b = th.branching;
  return {{"branching",
           {{"cap_binds", b.cap_binds},
            {"b", b.b},
            {"lambda", b.lambda},
            {"supercritical", b.supercritical},
            {"extinction", b.takeover ? json(b.extinction) : json(nullptr)},
            {"takeover", OrNull(b.takeover)},
            {"condition", BranchingCondition(b)}}},
          {"s", th.s},
          {"haldane_2s", OrNull(th.haldane)},
          {"kimura_u", th.kimura},
          {"Ne", th.ne},
          {"p", th.p}};
}

}  // namespace kirveth
