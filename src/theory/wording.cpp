// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/wording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "theory/estimate.h"

namespace kirveth {
namespace {

struct Token {
  const char *name, *plain, *typeset;
};
constexpr Token kTokens[] = {
    {"s12", "s12", "s\u2081\u2082"},
    {"s11", "s11", "s\u2081\u2081"},
    {"w12", "w12", "w\u2081\u2082"},
    {"w22", "w22", "w\u2082\u2082"},
    {"^2", "^2", "\u00b2"},
    {"lambda", "lambda", "\u03bb"},
    {"*", "*", "\u00b7"},
    {"<=", "<=", "\u2264"},
    {">=", ">=", "\u2265"},
    {"-", "-", "\u2212"},
    {"x", "x", "\u00d7"},
    {"p^", "p^", "p\u0302"},
    {"p*", "p*", "p*"},
    {"Ne", "Ne", "N\u2091"},
    {"~", "~", "\u2248"},
    {"10^", "10^", "10^"},
};

// The tokens of `text` written out; a name in braces that is no token stays as it is.
std::string Render(const std::string& text, bool typeset) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('{', i);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string name = text.substr(open + 1, close - open - 1);
    const Token* token = nullptr;
    for (const Token& t : kTokens)
      if (name == t.name) token = &t;
    if (token)
      out += typeset ? token->typeset : token->plain;
    else
      out.append(text, open, close - open + 1);
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

const char* Translated(const char* msgid, const Wording& w) {
  return w.translate && *msgid ? w.translate(msgid) : msgid;
}

// A format's %s and %N$s filled in with `values`, in order or by their numbers, and %% as %.
std::string Fill(const char* format, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (const char* c = format; *c; ++c) {
    if (*c != '%') {
      out += *c;
      continue;
    }
    if (c[1] == '%') {
      out += '%';
      ++c;
      continue;
    }
    const char* end = c + 1;
    std::size_t index = next;
    if (*end >= '1' && *end <= '9') {
      char* after = nullptr;
      const unsigned long n = std::strtoul(end, &after, 10);
      if (*after == '$') {
        index = n - 1;
        end = after + 1;
      }
    }
    if (*end != 's') {  // not a conversion of this format: the text as it is
      out += *c;
      continue;
    }
    if (index == next) ++next;
    if (index < values.size()) out += values[index];
    c = end;
  }
  return out;
}

constexpr const char* kSuperscript[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                        "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};

// A number as its printf conversion writes it, its minus sign the token {-}, its decimal
// point the wording's mark, and its power of ten, where the wording says so, as × 10⁻⁶.
std::string NumberText(const char* format, double v, const Wording& w) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);  // NOLINT(clang-diagnostic-format-nonliteral)
  const std::string t = text;
  std::string out;
  std::size_t i = 0;
  if (!t.empty() && t[0] == '-') {
    out = "{-}";
    i = 1;
  }
  const std::size_t e = t.find_first_of("eE", i);
  const std::string mark = w.decimal_mark ? w.decimal_mark() : ".";
  for (std::size_t k = i; k < std::min(e, t.size()); ++k)
    out += t[k] == '.' ? mark : std::string(1, t[k]);
  if (e == std::string::npos) return out;
  if (!w.powers) return out + t.substr(e);
  out += " \u00d7 10";
  std::size_t k = e + 1;
  if (k < t.size() && (t[k] == '-' || t[k] == '+')) {
    if (t[k] == '-') out += "\u207b";
    ++k;
  }
  while (k + 1 < t.size() && t[k] == '0') ++k;
  for (; k < t.size(); ++k)
    if (t[k] >= '0' && t[k] <= '9') out += kSuperscript[t[k] - '0'];
  return out;
}

std::string Say(const Message& m, const Wording& w);

std::string SayValue(const Value& v, const Wording& w) {
  switch (v.kind) {
    case Value::Kind::Number:
      return NumberText(v.format, v.number, w);
    case Value::Kind::Grouped:
      return w.grouped ? w.grouped(v.whole) : GroupDigits(v.whole);
    case Value::Kind::Words:
      return v.words.empty() ? std::string() : Say(v.words.front(), w);
  }
  return {};
}

std::string Say(const Message& m, const Wording& w) {
  std::vector<std::string> values;
  values.reserve(m.values.size());
  for (const Value& v : m.values) values.push_back(SayValue(v, w));
  return Fill(Translated(m.format, w), values);
}

// TRANSLATORS: two statements of what a value of theory means or assumes, said one after
// the other as a list (the first may itself be such a list: a condition of several parts).
const char* const kList = N_("%1$s; %2$s");

}  // namespace

Value Number(const char* format, double v) {
  Value value;
  value.format = format;
  value.number = v;
  return value;
}

Value Grouped(u64 v) {
  Value value;
  value.kind = Value::Kind::Grouped;
  value.whole = v;
  return value;
}

Value Words(Message m) {
  Value value;
  value.kind = Value::Kind::Words;
  value.words.push_back(std::move(m));
  return value;
}

Text::Text(Message m) { statements_.push_back(std::move(m)); }

Text::Text(const char* format, std::vector<Value> values)
    : Text(Message{format, std::move(values)}) {}

Text& Text::Then(Message m) {
  statements_.push_back(std::move(m));
  return *this;
}

std::string Worded(const Text& text, const Wording& w) {
  std::string out;
  for (std::size_t i = 0; i < text.statements().size(); ++i) {
    std::string said = Say(text.statements()[i], w);
    out = i == 0 ? std::move(said) : Fill(Translated(kList, w), {out, said});
  }
  return Render(out, w.typeset);
}

std::string Worded(const Value& value, const Wording& w) {
  return Render(SayValue(value, w), w.typeset);
}

std::string Plain(const Text& text) { return Worded(text, kPlainWording); }
std::string Typeset(const Text& text) { return Worded(text, kTypesetWording); }
std::string Plain(const std::string& text) { return Render(text, false); }
std::string Typeset(const std::string& text) { return Render(text, true); }

}  // namespace kirveth
