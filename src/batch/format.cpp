// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kirveth::batch {

// The first vsnprintf call only measures and uses up args, so the text is written from the copy.
// An empty or failed format gives an empty string.
std::string Printf(const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string MeanText(double mean, const std::optional<double>& se) {
  int decimals = 2;
  // An error of 0.0321 has floor(log10) = -2, so 3 decimals and 0.032; 45 gives 0, raised to 2.
  if (se && *se > 0 && std::isfinite(*se))
    decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(*se))), 2, 9);
  std::string text = Printf("%.*f generations", decimals, mean);
  if (se) text += Printf(", standard error %.*f", decimals, *se);
  return text;
}

}  // namespace kirveth::batch
