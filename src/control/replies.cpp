// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/replies.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace kirveth {
namespace {

// `reply` with the user's decimal mark read as the point.
std::string WithPoint(std::string_view reply, std::string_view mark) {
  // An empty mark has to leave here: it would match at every position while `at` moved on by zero,
  // and the loop would never end.
  if (mark.empty() || mark == ".") return std::string(reply);
  std::string text;
  for (std::size_t at = 0; at < reply.size();) {
    // The mark is compared whole, as it may take several bytes. With a comma as mark, 0,5 becomes
    // 0.5; a point already typed stays.
    if (reply.substr(at, mark.size()) == mark) {
      text += '.';
      at += mark.size();
    } else {
      text += reply[at++];
    }
  }
  return text;
}

}  // namespace

bool ReadLong(std::string_view text, i32& value) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  long long magnitude = 0;
  // Growth stops once the magnitude passes 2147483648, so it never exceeds 21474836489 and fits 64
  // bits, while the remaining digits are still consumed. 99999999999 stops at 9999999999 and
  // saturates to 2147483647.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (text[i] - '0');
  const long long signed_value = negative ? -magnitude : magnitude;
  value = signed_value > 2147483647LL    ? 2147483647
          : signed_value < -2147483648LL ? static_cast<i32>(-2147483648LL)
                                         : static_cast<i32>(signed_value);
  return true;
}

void GetParameterValues(const Replies& replies, Parameters& par, RunStatistics& st,
                        i32 most_sites) {
  u32 budget = kFullBudget;

  // The absolute value is formed in 64 bits, so that -2147483648 has one.
  long long sites = kDefaultSites;
  if (!replies.sites.empty()) {
    i32 read = par.num;
    // The result may be ignored: on failure `read` still holds the previous count.
    ReadLong(replies.sites, read);
    sites = read < 0 ? -static_cast<long long>(read) : read;
  }
  // Done before the range is applied: 801 gives the short budget and 800 sites, while 1 gives the
  // short budget and stays 1.
  if (sites % 100 == 1) {
    budget = kShortBudget;
    if (sites > 1) sites -= 1;
  }
  const long long most = most_sites < kMaxSites ? most_sites : kMaxSites;

  // A deviation that receives no number keeps its default.
  double d12 = kDefaultDeviation12, d11 = kDefaultDeviation11;
  if (!replies.deviations.empty()) {
    const std::string text = WithPoint(replies.deviations, replies.decimal_mark);
    // Reading stops at the first item that is no number, so a reply of 5 sets d12 alone.
    std::sscanf(text.c_str(), "%lf %lf", &d12, &d11);
  }

  double delay = par.delay;
  if (replies.delay.empty()) {
    delay = kDefaultDelay;
  } else {
    const std::string text = WithPoint(replies.delay, replies.decimal_mark);
    std::sscanf(text.c_str(), "%lf", &delay);
  }

  // The range is applied in 64 bits before narrowing, since the absolute value 2147483648 does not
  // fit an i32. A count of 0 becomes 1.
  SetParameters({static_cast<i32>(sites < 1      ? 1
                                  : sites > most ? most
                                                 : sites),
                 d12, d11, budget, delay},
                par, st);
}

}  // namespace kirveth
