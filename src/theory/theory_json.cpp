// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/theory_json.h"

#include <cmath>

#include "theory/estimate.h"

namespace kirveth {
namespace {

using json = nlohmann::ordered_json;

json OrNull(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? json(*value) : json(nullptr);
}

// A text in ASCII under its own name, and typeset under the name with "_typeset".
void Texts(json& into, const char* name, const Text& text) {
  into[name] = Plain(text);
  into[std::string(name) + "_typeset"] = Typeset(text);
}

json PredictionJson(const Prediction& p) {
  json j = {{"value", OrNull(p.value)},
            {"value_text", p.value ? json(ChanceText(*p.value)) : json(nullptr)},
            {"applies", p.value.has_value()},
            {"takeover", p.takeover}};
  Texts(j, "meaning", p.meaning);
  Texts(j, "condition", p.condition);
  return j;
}

json TimeJson(const TimePrediction& t) {
  json j = {{"value", OrNull(t.value)},
            {"value_text", t.value ? json(TimeText(*t.value)) : json(nullptr)},
            {"applies", t.value.has_value()},
            {"comparable", t.comparable}};
  Texts(j, "meaning", t.meaning);
  Texts(j, "condition", t.condition);
  return j;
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

const char* HoldKey(Hold h) {
  switch (h) {
    case Hold::None:
      return "none";
    case Hold::Soon:
      return "soon";
    case Hold::Comparable:
      return "comparable";
    case Hold::VeryLong:
      return "very_long";
  }
  return "";
}

// A value of theory, what it means and its condition, as the page shows them.
json Shown(const std::optional<std::string>& value, const Text& meaning, const Text& condition,
           const Wording& w) {
  return {{"value", value ? json(*value) : json(nullptr)},
          {"meaning", Worded(meaning, w)},
          {"condition", Worded(condition, w)}};
}

}  // namespace

json ShownJson(const Theory& th, const Wording& w) {
  auto chance = [&](const Prediction& p) {
    return Shown(p.value ? std::optional(Worded(ChanceValue(*p.value), w)) : std::nullopt,
                 p.meaning, p.condition, w);
  };
  auto time = [&](const TimePrediction& t) {
    return Shown(t.value ? std::optional(Worded(Text(TimeWords(*t.value)), w)) : std::nullopt,
                 t.meaning, t.condition, w);
  };
  json doc;
  doc["meaning"] = Worded(th.meaning, w);
  doc["predictions"] = {{"branching", chance(th.branching_value)},
                        {"haldane", chance(th.haldane)},
                        {"kimura", chance(th.kimura)}};
  doc["times"] = {{"takeover", time(th.takeover_time)}, {"dieout", time(th.dieout_time)}};
  return doc;
}

json ToJson(const Theory& th) {
  const Branching& b = th.branching;
  json branching = {{"cap_binds", b.cap_binds},
                    {"b", b.b},
                    {"b_for_sites", b.finite},
                    {"lambda", b.lambda},
                    {"supercritical", b.supercritical},
                    {"extinction", b.takeover ? json(b.extinction) : json(nullptr)},
                    {"takeover", OrNull(b.takeover)},
                    {"loss_time", OrNull(b.loss_time)}};
  Texts(branching, "condition", BranchingCondition(b));
  json doc = {{"branching", std::move(branching)},
              {"s", th.s},
              {"s11", th.s11},
              {"haldane_2s", OrNull(th.haldane.value)},
              {"kimura_u", OrNull(th.kimura.value)},
              {"Ne", th.ne},
              {"p", th.p},
              {"regime", RegimeKey(th.regime)},
              {"regime_name", RegimeName(th.regime)}};
  Texts(doc, "meaning", th.meaning);
  doc["balance"] = OrNull(th.balance);
  doc["balance_exit_time"] = OrNull(th.exit_time);
  doc["balance_exit_bound"] = th.exit_bound;
  doc["balance_takeover"] = OrNull(th.fixation_from_balance);
  doc["balance_hold"] = HoldKey(th.hold);
  doc["horizon"] = th.horizon;
  doc["few_sites"] = th.few_sites;
  doc["weak_selection"] = th.weak;
  doc["predictions"] = {{"branching", PredictionJson(th.branching_value)},
                        {"haldane", PredictionJson(th.haldane)},
                        {"kimura", PredictionJson(th.kimura)}};
  doc["times"] = {{"takeover", TimeJson(th.takeover_time)}, {"dieout", TimeJson(th.dieout_time)}};
  return doc;
}

}  // namespace kirveth
