// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/theory_json.h"

namespace kirveth {
namespace {

using json = nlohmann::ordered_json;

// Both branches are wrapped in json so that the conditional has one type; an empty optional
// becomes null, so its key stays in the document.
json OrNull(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

json PredictionJson(const Prediction& p) {
  // nlohmann reads a braced list of string-first pairs as an object, and ordered_json keeps the
  // order written here. "takeover" is a flag here, but a number or null under "branching".
  return {{"value", OrNull(p.value)},
          {"applies", p.value.has_value()},
          {"takeover", p.takeover},
          {"meaning", p.meaning},
          {"condition", p.condition}};
}

const char* RegimeKey(Regime r) {
  switch (r) {
    case Regime::Neutral:
      return "neutral";
    case Regime::Favoured:
      return "favoured";
    case Regime::Recessive:
      return "recessive";
    case Regime::Overdominant:
      return "overdominant";
    case Regime::Underdominant:
      return "underdominant";
    case Regime::Harmful:
      return "harmful";
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // when a new regime lacks a key.
  return "";
}

}  // namespace

json ToJson(const Theory& th) {
  const Branching& b = th.branching;
  // Extinction has no empty state of its own, so takeover decides: without it, null is written
  // instead of the stored number. haldane_2s and kimura_u repeat the values under "predictions".
  return {{"branching",
           {{"cap_binds", b.cap_binds},
            {"b", b.b},
            {"lambda", b.lambda},
            {"supercritical", b.supercritical},
            {"extinction", b.takeover ? json(b.extinction) : json(nullptr)},
            {"takeover", OrNull(b.takeover)},
            {"condition", BranchingCondition(b)}}},
          {"s", th.s},
          {"s11", th.s11},
          {"haldane_2s", OrNull(th.haldane.value)},
          {"kimura_u", OrNull(th.kimura.value)},
          {"Ne", th.ne},
          {"p", th.p},
          {"regime", RegimeKey(th.regime)},
          {"regime_name", RegimeName(th.regime)},
          {"meaning", th.meaning},
          {"balance", OrNull(th.balance)},
          {"few_sites", th.few_sites},
          {"predictions",
           {{"branching", PredictionJson(th.branching_value)},
            {"haldane", PredictionJson(th.haldane)},
            {"kimura", PredictionJson(th.kimura)}}}};
}

}  // namespace kirveth
