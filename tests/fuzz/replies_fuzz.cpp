// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue's replies as typed, through everything derived from them before the runs:
// the parameters, the family-size tables and the reference curve, and the choice under it.
//
// Input: the replies to the three questions and the choice, separated by line feeds; the
// replies are read twice, as a first series and as the series after a restart (which starts
// from the first one's site count and delay).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "control/replies.h"
#include "display/big_pop.h"
#include "engine/poisson.h"
#include "engine/random.h"
#include "engine/series.h"

namespace {

using namespace kirveth;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "replies fuzz: %s\n", what);
  std::abort();
}

// Every search row answers as a plain scan of its thresholds does.
void CheckRow(const FamilyTables::SearchRow& row, u32 salt) {
  for (int k = 0; k < 24; ++k) {
    Require(k == 0 || row.t[k - 1] <= row.t[k], "a search row decreases");
    for (const u32 r : {row.t[k], row.t[k] - 1u, row.t[k] + 1u, row.t[k] ^ salt})
      Require(FastSearch(row, r) == TableSearch(row.t, r), "fast and plain search differ");
  }
  Require(row.t[23] == 4294967295u, "a search row is not closed");
}

void CheckSeries(Series& s, u32 salt) {
  Require(s.num >= 1 && s.num <= kMaxSites, "site count out of range");
  Require(s.max == 5000000u || s.max == 20000u, "budget neither 5,000,000 nor 20,000");
  Require(s.pop == 2u * static_cast<u32>(s.num), "pop is not twice the sites");
  Require(s.ni[2] == static_cast<u32>(s.num) && s.ni[3] == 1 && s.ni[5] == s.ni[2] - 1,
          "initial population");
  Require(s.p_A1 > 0 && s.p_A1 <= 0.25, "initial A1 proportion");
  Require(s.fit[2] == 100.0, "fitness of 22");

  Poisson(s, s);
  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) {
      Require(s.pi[f][g][13] == 4294967295u && s.pi2[f][g][20] == 4294967295u,
              "a table row is not closed");
      CheckRow(s.one[f][g], salt);
      CheckRow(s.two[f][g], salt);
    }

  // The curve over both preview panels of the widest window, as BigPop draws it.
  Recurrence r;
  r.p_A1 = s.p_A1;
  for (int x = 0; x < 2 * 1252; ++x) {
    r.Step(s.vw);
    i16 offset = -1;
    if (CurveRow(r.p_A2, 256, offset)) Require(offset >= 0 && offset <= 256, "curve off panel");
  }
}

std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(4);
  std::size_t k = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (++k == lines.size()) break;
      continue;
    }
    lines[k] += static_cast<char>(data[i]);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Series* s = new Series;  // large; kept for the whole run
  *s = Series{};
  const std::vector<std::string> lines = Lines(data, size);
  const Replies replies{lines[0], lines[1], lines[2]};
  u32 salt = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) salt = salt << 8 | data[i];

  GetParameterValues(replies, *s, *s);
  CheckSeries(*s, salt);
  GetParameterValues(replies, *s, *s);  // again after a restart
  CheckSeries(*s, salt);

  const char choice = ParseResponse(lines[3].c_str());
  Require(choice != ' ' && choice != '\t', "the choice is a blank");
  Require(choice != 'r', "a reply beginning with r is not a restart");
  return 0;
}
