// SPDX-License-Identifier: GPL-3.0-or-later
// The paths of an SVG that Cairo wrote: each with its fill and stroke colour and its
// coordinates, so that a test can find what was drawn where.
#pragma once

#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pictures/plot.h"

namespace svg {

using kirveth::pictures::Colour;

struct Path {
  std::optional<Colour> fill, stroke;
  bool dashed = false;
  std::vector<std::pair<double, double>> points;
};

inline std::optional<Colour> ColourOf(const std::string& style, const std::string& key) {
  static const std::regex rgb(R"(rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\))");
  const auto at = style.find(key + ":rgb(");
  if (at == std::string::npos || (at > 0 && style[at - 1] != ';')) return std::nullopt;
  std::smatch m;
  const std::string rest = style.substr(at + key.size() + 1);
  if (!std::regex_search(rest, m, rgb)) return std::nullopt;
  return Colour{std::stod(m[1]) / 100, std::stod(m[2]) / 100, std::stod(m[3]) / 100};
}

// Every <path> with a style (the glyphs of text have neither fill nor stroke colour).
inline std::vector<Path> Paths(const std::string& text) {
  static const std::regex path("<path style=\"([^\"]*)\" d=\"([^\"]*)\"");
  static const std::regex number(R"(-?[0-9.]+)");
  std::vector<Path> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), path); it != std::sregex_iterator();
       ++it) {
    Path p;
    const std::string style = (*it)[1], d = (*it)[2];
    p.fill = ColourOf(style, "fill");
    p.stroke = ColourOf(style, "stroke");
    p.dashed = style.find("stroke-dasharray") != std::string::npos;
    std::vector<double> values;
    for (auto n = std::sregex_iterator(d.begin(), d.end(), number); n != std::sregex_iterator();
         ++n)
      values.push_back(std::stod(n->str()));
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
      p.points.push_back({values[i], values[i + 1]});
    out.push_back(std::move(p));
  }
  return out;
}

inline bool Near(const Colour& a, const Colour& b) {
  return std::fabs(a.r - b.r) < 0.01 && std::fabs(a.g - b.g) < 0.01 && std::fabs(a.b - b.b) < 0.01;
}

}  // namespace svg
