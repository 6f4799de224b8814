// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/wording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "control/replies.h"
#include "theory/estimate.h"
#include "theory/theory.h"

namespace kirveth {
namespace {

// A translation for the tests: the catalog's messages, the others themselves.
std::map<std::string, std::string>& Catalog() {
  static std::map<std::string, std::string> catalog;
  return catalog;
}
const char* FromCatalog(const char* msgid) {
  const auto it = Catalog().find(msgid);
  return it == Catalog().end() ? msgid : it->second.c_str();
}
std::string Dotted(u64 v) {
  std::string text = GroupDigits(v);
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}
const std::string& Comma() {
  static const std::string comma = ",";
  return comma;
}

TEST(Wording, FillsMessagesInTheWordingsNotationAndNumbers) {
  Catalog() = {{"%1$s then %2$s, 100%%", "%2$s vor %1$s, 100 %%"},
               {"%1$s; %2$s", "%1$s ; %2$s"},
               {"{lambda} {<=} %s", "{lambda} {<=} %s (traduit)"}};
  const Wording page{.translate = &FromCatalog,
                     .grouped = &Dotted,
                     .decimal_mark = &Comma,
                     .typeset = true,
                     .powers = true};
  const Message reordered{"%1$s then %2$s, 100%%", {Number("%.4f", -0.25), Grouped(5000000)}};
  const Message powers{"%s and %s", {Number("%#.5g", 3.1172e-06), Number("%.3e", 1.054e8)}};
  struct Case {
    Text text;
    const Wording& wording;
    const char* expected;
  };
  const Case cases[] = {
      {reordered, kPlainWording, "-0.2500 then 5,000,000, 100%"},
      {reordered, kTypesetWording, "\u22120.2500 then 5,000,000, 100%"},
      {reordered, page, "5.000.000 vor \u22120,2500, 100 %"},
      {powers, kTypesetWording, "3.1172e-06 and 1.054e+08"},
      {powers, page, "3,1172 \u00d7 10\u207b\u2076 and 1,054 \u00d7 10\u2078"},
      // The symbols of a translation are typeset as the message's are.
      {Message{"{lambda} {<=} %s", {Number("%.1f", 1.5)}}, page, "\u03bb \u2264 1,5 (traduit)"},
      // Statements as a list, in the language's punctuation, a time's words within one.
      {Text(Message{"a", {}}).Then({"%s", {Words(TimeWords(14776.8))}}).Then({"c", {}}),
       kPlainWording, "a; 14,777 generations; c"},
      {Text(Message{"a", {}}).Then({"b", {}}).Then({"c", {}}), page, "a ; b ; c"},
  };
  for (const Case& c : cases) EXPECT_EQ(Worded(c.text, c.wording), c.expected);
  EXPECT_EQ(Worded(ChanceValue(0), page), "0");
}

// The theory for the dialogue's replies, with a run limit.
Theory At(const char* sites, const char* deviations, u32 run_limit = 0) {
  auto s = std::make_unique<Series>();
  GetParameterValues({sites, deviations, ""}, *s, *s);
  return Predict(*s, run_limit);
}

// The messages of the theory's code, as the catalogs' template has them.
std::set<std::string> TheoryMessages() {
  std::ifstream pot(KIRVETH_SOURCE_DIR "/po/kirveth.pot");
  std::stringstream whole;
  whole << pot.rdbuf();
  std::set<std::string> messages;
  std::istringstream entries(whole.str());
  std::string line, msgid;
  bool theory = false, in_msgid = false;
  auto unquote = [](const std::string& s) {
    std::string out;
    for (std::size_t i = s.find('"') + 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\') ++i;
      out += s[i];
    }
    return out;
  };
  while (std::getline(entries, line)) {
    if (line.rfind("#:", 0) == 0 && line.find(" src/theory/") != std::string::npos) theory = true;
    if (line.rfind("msgid ", 0) == 0) {
      in_msgid = true;
      msgid = unquote(line);
    } else if (in_msgid && line.rfind('"', 0) == 0) {
      msgid += unquote(line);
    } else if (line.rfind("msgstr", 0) == 0) {
      if (theory) messages.insert(msgid);
      in_msgid = theory = false;
    }
  }
  return messages;
}

// Every text that the theory gives a page is worded as a whole, each of its statements one
// message of the catalogs: translated, nothing is left in English. The parameters reach every
// message of the theory's code in the template (a new message needs a case here).
TEST(Wording, EveryTextOfTheoryIsMadeOfTheCatalogsMessages) {
  // Each message translated as itself in angle brackets, so that what is outside a message
  // shows.
  static std::set<std::string> used;
  static std::map<std::string, std::string> marked;
  const Wording marking{.translate =
                            [](const char* msgid) {
                              used.insert(msgid);
                              return marked.emplace(msgid, "\u27e8" + std::string(msgid) + "\u27e9")
                                  .first->second.c_str();
                            },
                        .typeset = true,
                        .powers = true};
  // One message in brackets, holding the others.
  auto whole = [](const std::string& text) {
    const std::string open = "\u27e8", close = "\u27e9";
    if (text.rfind(open, 0) != 0) return false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, open.size(), open) == 0) ++depth;
      if (text.compare(i, close.size(), close) == 0 && --depth == 0)
        return i + close.size() == text.size();
    }
    return false;
  };
  std::vector<Text> texts;
  for (const char* sites : {"5", "20", "50", "200", "201", "1000"})
    for (const char* deviations : {"0 0", "2 4", "0 4", "4 2", "8 4", "4 0", "-2 4", "-2 -4",
                                   "0 -2", "150 4", "20 40", "-50 -50", "5 10", "40 20"})
      for (const u32 run_limit : {0u, 1000u, 5000u, 10000000u}) {
        const Theory th = At(sites, deviations, run_limit);
        texts.insert(texts.end(),
                     {th.meaning, th.branching_value.meaning, th.branching_value.condition,
                      th.haldane.meaning, th.haldane.condition, th.kimura.meaning,
                      th.kimura.condition, th.takeover_time.meaning, th.takeover_time.condition,
                      th.dieout_time.meaning, th.dieout_time.condition});
        for (const auto& t : {th.takeover_time.value, th.dieout_time.value})
          if (t) texts.emplace_back(TimeWords(*t));
      }
  // The large colony's process, and a cap that does not bind, which no reply gives.
  const double w22 = std::sqrt(2.5);
  for (const double w12 : {1.02 * w22, w22, 0.9 * w22})
    texts.push_back(BranchingCondition(BranchingTakeover(w12, w22)));
  texts.push_back(BranchingCondition(BranchingTakeover(1.3, 1.2)));
  texts.emplace_back(TimeWords(INFINITY));
  // A balance held past any number of generations.
  texts.push_back(At("1000000", "10 5").takeover_time.condition);
  // A process above critical under underdominance, or with A1 harmful, which no reply
  // reaches (the regime asks s12 <= 0, the process s12 > 0): here the heterozygote's fertility
  // is set apart from its fitness.
  for (const char* deviations : {"-2 4", "0 -4"}) {
    auto s = std::make_unique<Series>();
    GetParameterValues({"200", deviations, ""}, *s, *s);
    s->w[0] = 1.1 * s->w[2];
    texts.push_back(Predict(*s).branching_value.condition);
  }

  for (const Text& text : texts) {
    if (text.empty()) continue;
    const std::string worded = Worded(text, marking);
    EXPECT_TRUE(whole(worded)) << worded;
  }
  for (const std::string& m : TheoryMessages())
    EXPECT_TRUE(used.count(m)) << "no case reaches the message: " << m;
  for (const std::string& m : used)
    EXPECT_TRUE(TheoryMessages().count(m)) << "not in the catalogs' template: " << m;
}

// The English of kirveth-batch and the files, word for word as it always was: a condition of
// several statements and a sentence with a statement within it.
TEST(Wording, EnglishIsAsItWas) {
  const Theory defaults = At("", "");
  EXPECT_EQ(Plain(defaults.branching_value.condition),
            "nest-site cap binds, w22^2 = 2.5000 > 2: a newborn copy breeds with b = 0.8000 (b = "
            "E[min(sites, 1 + X, Y) / (1 + X)], X and Y the other young of its sex and of the "
            "other, Poisson with mean sites x w22^2/2; 2/w22^2 = 0.8000 in a large colony) and "
            "leaves Poisson(lambda = w12*w22/2 = 1.2750) copies; lambda*b = 1.0200 > 1; a large "
            "population; measured at 100 to 1000 sites (deviations 2,4 and 4,4): the simulated "
            "proportion within 3% of this value at 100 sites, within 2% from 200 sites on (0.2% "
            "and 1.7% below it at 200)");
  EXPECT_EQ(Typeset(At("", "4 2", 5000).meaning),
            "Overdominance: the heterozygote is fittest, so selection holds A1 at the balance p* = "
            "s\u2081\u2082/(2s\u2081\u2082 \u2212 s\u2081\u2081) = 0.6667, the share of A1 at "
            "which both alleles stay; an escaped line stays near p* for about 14,777 generations "
            "on average (the diffusion's mean time to leave p*), and then takes over with the "
            "chance 1.0000 (u from p*) or dies out: about as long as the run limit of 5,000 "
            "generations, so some escaped runs are held and some end.");
}

}  // namespace
}  // namespace kirveth
