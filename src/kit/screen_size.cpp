// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/screen_size.h"

namespace kit {

namespace {

// Digits from `s` up to `end`, as a number saturated just above kScreenMax (so that any
// longer run of digits is out of range, and leading zeros count for nothing); -1 if there
// are none or any other character.
long digits(const char* s, const char* end) {
  if (s == end) return -1;
  long v = 0;
  for (; s != end; ++s) {
    if (*s < '0' || *s > '9') return -1;
    v = v * 10 + (*s - '0');
    if (v > kScreenMax) v = kScreenMax + 1;
  }
  return v;
}

}  // namespace

ScreenSize parse_screen(const char* text, int& w, int& h) {
  if (!text) return ScreenSize::NotASize;
  const char* x = text;
  while (*x && *x != 'x' && *x != 'X') ++x;
  if (!*x) return ScreenSize::NotASize;
  const char* end = x + 1;
  while (*end) ++end;
  const long a = digits(text, x), b = digits(x + 1, end);
  if (a < 0 || b < 0) return ScreenSize::NotASize;
  if (a < kScreenMinWidth || b < kScreenMinHeight || a > kScreenMax || b > kScreenMax)
    return ScreenSize::OutOfRange;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return ScreenSize::Valid;
}

std::string screen_problem(const char* text) {
  int w = 0, h = 0;
  switch (parse_screen(text, w, h)) {
    case ScreenSize::Valid:
      return {};
    case ScreenSize::NotASize:
      return "is not WIDTHxHEIGHT";
    case ScreenSize::OutOfRange:
      break;
  }
  return "is outside the displays from " + screen_range_text();
}

std::string screen_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string screen_range_text() {
  return screen_text(kScreenMinWidth, kScreenMinHeight) + " to " +
         screen_text(kScreenMax, kScreenMax);
}

std::string screen_default_text() { return screen_text(kScreenDefaultWidth, kScreenDefaultHeight); }

}  // namespace kit
