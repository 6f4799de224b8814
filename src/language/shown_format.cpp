// SPDX-License-Identifier: GPL-3.0-or-later
#include "language/shown_format.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "language/language.h"

namespace kirveth::language {
namespace {

// Bracket the text of each floating-point conversion in the formatted line; neither byte is
// one that a shown line holds.
constexpr char kOpen = '\x01', kClose = '\x02';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `fmt` with every floating-point conversion bracketed by kOpen and kClose.
std::string Bracketed(const char* fmt) {
  std::string out;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += "%%";
      p += 2;
      continue;
    }
    // %[n$][flags][width][.precision][length]conversion
    const char* q = p + 1;
    auto skip_number_and_dollar = [&] {
      const char* r = q;
      while (IsDigit(*r)) ++r;
      if (r != q && *r == '$') q = r + 1;
    };
    skip_number_and_dollar();
    while (*q && std::strchr("-+ #0'I", *q)) ++q;
    if (*q == '*') {
      ++q;
      skip_number_and_dollar();
    } else {
      while (IsDigit(*q)) ++q;
    }
    if (*q == '.') {
      ++q;
      if (*q == '*') {
        ++q;
        skip_number_and_dollar();
      } else {
        while (IsDigit(*q)) ++q;
      }
    }
    while (*q && std::strchr("hlLqjzZt", *q)) ++q;
    const bool floating = *q && std::strchr("fFeEgGaA", *q);
    if (*q) ++q;
    if (floating) out += kOpen;
    out.append(p, static_cast<std::size_t>(q - p));
    if (floating) out += kClose;
    p = q;
  }
  return out;
}

// Copies `line` into `out` of `size` bytes, cut where a UTF-8 character begins.
void CopyCut(const std::string& line, char* out, std::size_t size) {
  std::size_t n = line.size();
  if (n > size - 1) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, line.data(), n);
  out[n] = '\0';
}

// The whole formatted line, or false for a bad format.
bool FormatWhole(std::string& line, const char* fmt, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  if (n >= 0) {
    line.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), fmt, again);
    line.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return n >= 0;
}

}  // namespace

int FormatShownV(char* out, std::size_t size, const char* fmt, std::va_list args) {
  const std::string& mark = DecimalMark();
  std::string line;
  if (mark == ".") {
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(out, size, fmt, args);
    // Cut short: formatted again whole, to be cut where a character begins.
    const bool cut = n >= 0 && static_cast<std::size_t>(n) >= size && FormatWhole(line, fmt, again);
    va_end(again);
    if (n < 0) out[0] = '\0';
    if (cut) CopyCut(line, out, size);
    return n;
  }
  std::string bracketed;
  if (!FormatWhole(bracketed, Bracketed(fmt).c_str(), args)) {
    out[0] = '\0';
    return -1;
  }
  bool number = false;
  for (const char c : bracketed) {
    if (c == kOpen || c == kClose) {
      number = c == kOpen;
    } else if (number && c == '.') {
      line += mark;
    } else {
      line += c;
    }
  }
  CopyCut(line, out, size);
  return static_cast<int>(line.size());
}

int FormatShown(char* out, std::size_t size, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const int n = FormatShownV(out, size, fmt, args);
  va_end(args);
  return n;
}

}  // namespace kirveth::language
