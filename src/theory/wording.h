// SPDX-License-Identifier: GPL-3.0-or-later
// The theory's texts as messages with their values, worded only where they are written: in
// English for kirveth-batch, its files and the lesson's files (the messages themselves, the
// numbers as printf writes them), or in the page's language where the lesson shows them
// (each message through the page's catalog, the numbers in the language's convention).
//
// The theory marks its messages with N_ for the catalogs' template and translates nothing
// itself: a text is translated only by a Wording that is given a translation, so that
// nothing kirveth-batch writes can change with a locale.
//
// A message is a whole sentence or statement, a printf-style format whose %s (%1$s, %2$s,
// ... where a translation reorders them) are its values and %% a percent sign. Its symbols
// are tokens ({s12}, {lambda}, {<=}, {-}, ...; see theory.h) that a wording writes in ASCII
// or typesets; a translation keeps them.
#pragma once

#include <string>
#include <vector>

#include "engine/random.h"

// The catalogs' mark, which xgettext reads (as it reads language/language.h's, which is the
// same): a message to translate where it is worded, left as it is here.
#ifndef N_
#define N_(msgid) msgid
#endif

namespace kirveth {

struct Message;

// A value in a message: a number, or a message of its own (a time with its unit, a clause).
struct Value {
  enum class Kind { Number, Grouped, Words };
  Kind kind = Kind::Number;
  const char* format = "%g";   // Number: one printf conversion of a double (%.4f, %#.5g, %.3e)
  double number = 0.0;         // Number
  u64 whole = 0;               // Grouped: a whole number written in groups of three digits
  std::vector<Message> words;  // Words: the one message
};
Value Number(const char* format, double v);
Value Grouped(u64 v);
Value Words(Message m);

struct Message {
  const char* format = "";
  std::vector<Value> values;
};

// A text: one message, or statements (each one message) said one after another as a list.
class Text {
 public:
  Text() = default;
  // A text of one statement. NOLINTNEXTLINE(google-explicit-constructor): a message is one.
  Text(Message m);
  Text(const char* format, std::vector<Value> values);
  // Appends a statement.
  Text& Then(Message m);
  bool empty() const { return statements_.empty(); }
  const std::vector<Message>& statements() const { return statements_; }

 private:
  std::vector<Message> statements_;
};

// How a text is written out.
struct Wording {
  // A message's translation; null: the message itself (English).
  const char* (*translate)(const char* msgid) = nullptr;
  // A whole number in groups of digits; null: GroupDigits's 5,000,000.
  std::string (*grouped)(u64 v) = nullptr;
  // The decimal mark; null: the point.
  const std::string& (*decimal_mark)() = nullptr;
  bool typeset = false;  // the notation's signs (s₁₂, λ, ≤, −) for s12, lambda, <=, -
  bool powers = false;   // a number's power of ten as × 10⁻⁶ (not e-06)
};
// The English wordings of kirveth-batch and the files: ASCII, and with the notation's signs.
inline constexpr Wording kPlainWording{};
inline constexpr Wording kTypesetWording{.typeset = true};

std::string Worded(const Text& text, const Wording& wording);
std::string Worded(const Value& value, const Wording& wording);

// The text in the English wordings.
std::string Plain(const Text& text);
std::string Typeset(const Text& text);
// A text's tokens written out. Plain: ASCII, as kirveth-batch prints them ({s12} as s12,
// {lambda} as lambda, {<=} as <=, {-} as -, {x} as x, {p^} as p^). Typeset: in UTF-8 with the
// notation's own signs (s with subscript 12, the Greek lambda, the less-or-equal sign, the
// minus sign, the times sign, p with a circumflex), as the lesson shows them. A text without
// tokens is the same in both.
std::string Plain(const std::string& text);
std::string Typeset(const std::string& text);

}  // namespace kirveth
