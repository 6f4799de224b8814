// SPDX-License-Identifier: GPL-3.0-or-later
// The theory for a single new A1 as a JSON object, in kirveth-batch's document and in the
// lesson beside the web page's canvas alike.
#pragma once

#include <nlohmann/json.hpp>

#include "theory/theory.h"

namespace kirveth {

// {"branching": {...the raw process...}, "s", "s11", "haldane_2s", "kimura_u", "Ne", "p",
// "regime", "regime_name", "meaning", "balance", "balance_exit_time", "balance_exit_bound",
// "balance_takeover", "balance_hold", "horizon", "few_sites", "weak_selection",
// "predictions": {"branching", "haldane", "kimura": {"value", "applies", "takeover",
// "meaning", "condition"}}, "times": {"takeover", "dieout": {"value", "applies",
// "comparable", "meaning", "condition"}}}; null for a value that does not apply. Every text
// also comes typeset, under its name with "_typeset", and every value as the outputs write it
// (ChanceText, TimeText) under "value_text".
nlohmann::ordered_json ToJson(const Theory& th);

// What a page shows of the theory, in `wording` (its language and its numbers): {"meaning",
// "predictions": {"branching", "haldane", "kimura": {"value", "meaning", "condition"}},
// "times": {"takeover", "dieout": {"value", "meaning", "condition"}}}, each value's text null
// where it does not apply. Never in a file: the files have ToJson's English.
nlohmann::ordered_json ShownJson(const Theory& th, const Wording& wording);

}  // namespace kirveth
