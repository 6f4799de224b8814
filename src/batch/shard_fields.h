// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a shard document, read one by one and checked against the options' own limits
// and against each other: a refusal names the file, the field and the rule.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "batch/shard_read.h"
#include "batch/sweep.h"

namespace kirveth::batch::shard {

// a x b and a + b, or the largest u64 where they do not fit: bounds that cannot wrap.
inline u64 MulSat(u64 a, u64 b) {
  u64 product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<u64>::max() : product;
}
inline u64 AddSat(u64 a, u64 b) {
  u64 sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<u64>::max() : sum;
}

// A value as a message shows it: short, whatever it holds.
std::string Shown(const json& value);

// The fields of one document, read with the document's name in every message.
class Fields {
 public:
  explicit Fields(std::string where) : where_(std::move(where)) {}

  [[noreturn]] void Fail(const std::string& field, const std::string& rule) const {
    throw Refusal{where_ + ": " + field + ": " + rule};
  }
  const json& At(const json& object, const std::string& parent, const std::string& key) const {
    if (!object.is_object()) Fail(parent.empty() ? "the document" : parent, "must be an object");
    const auto it = object.find(key);
    if (it == object.end()) Fail(Join(parent, key), "missing");
    return *it;
  }
  // A non-negative whole number from `low` to `high`: no fraction, no exponent, no sign.
  u64 Whole(const json& value, const std::string& field, u64 low, u64 high) const {
    if (!value.is_number_unsigned() || value.get<u64>() < low || value.get<u64>() > high)
      Fail(field, Shown(value) + " is not a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high));
    return value.get<u64>();
  }
  u64 Whole(const json& object, const std::string& parent, const std::string& key, u64 low,
            u64 high) const {
    return Whole(At(object, parent, key), Join(parent, key), low, high);
  }
  // A finite number, not negative (seconds, a sum of squares kept as a double).
  double Real(const json& object, const std::string& parent, const std::string& key) const {
    const json& value = At(object, parent, key);
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0)
      Fail(Join(parent, key), Shown(value) + " is not a number of 0 or more");
    return value.get<double>();
  }
  const json& List(const json& object, const std::string& parent, const std::string& key) const {
    const json& value = At(object, parent, key);
    if (!value.is_array()) Fail(Join(parent, key), "must be a list");
    return value;
  }
  // A value checked as its command-line option checks it, given as the option's text.
  template <class Check>
  void AsOption(const json& value, const std::string& field, Check&& check) const {
    const std::string text = value.is_number_unsigned()
                                 ? std::to_string(value.get<u64>())
                                 : (value.is_string() ? value.get<std::string>() : Shown(value));
    if (auto error = check(text)) Fail(field, "as " + *error);
  }
  const std::string& where() const { return where_; }

  static std::string Join(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
  }
  static std::string Item(const std::string& list, std::size_t i) {
    return list + "[" + std::to_string(i) + "]";
  }

 private:
  std::string where_;
};

// The run's description, every value checked against its option's own limits.
RunPlan PlanOf(const Fields& f, const json& run);

// One series' counters (the object at `at`), checked one by one and against each other, with
// the statistics that the series derived from them at its end.
SeriesResult SeriesOf(const Fields& f, const json& j, const std::string& at, const RunPlan& plan,
                      i32 num);

}  // namespace kirveth::batch::shard
