// SPDX-License-Identifier: GPL-3.0-or-later
// What every language's screens must keep to: the ink of each line of text inside the window,
// no line's cell over another's on its screen, no ink on a panel's frame or the marks below it.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/screens.h"

namespace screens {

// The languages of the catalogs (po/LINGUAS), and English ("").
inline const char* const kLanguages[] = {"", "de", "fr", "es", "pt_BR"};

// The rows that the panels' frames take on a screen (with the marks below a frame: a dieout's
// tick reaches four rows below it), from the first to the last row.
struct Rows {
  int top, bottom;
};

inline bool Overlap(const kit::TextBox& a, const kit::TextBox& b) {
  return a.width > 0 && b.width > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
         a.y < b.y + b.height && b.y < a.y + a.height;
}

inline std::string Where(const Line& line) {
  const kit::TextBox& b = line.box;
  return "screen " + std::to_string(line.screen) + ", \"" + line.text + "\" in the cell (" +
         std::to_string(b.x) + ", " + std::to_string(b.y) + ") " + std::to_string(b.width) + " x " +
         std::to_string(b.height) + ", ink (" + std::to_string(b.ink_x) + ", " +
         std::to_string(b.ink_y) + ") " + std::to_string(b.ink_width) + " x " +
         std::to_string(b.ink_height);
}

// The panels' frames of the line's screen (screen 0 the dialogue, 1 the curve, then the
// headers of the runs, the last the summary).
inline std::vector<Rows> Frames(const Shown& shown, const Line& line) {
  const kirveth::Layout& l = shown.layout;
  const int curve = 60;  // the curve's frames stand this much higher than the live panels'
  if (line.screen == 1)
    return {{l.top1 - curve, l.top1 - curve + l.height},
            {l.top2 - curve, l.top2 - curve + l.height}};
  if (line.screen > 1 && line.screen < shown.lines.back().screen)
    return {{l.top1, l.top1 + l.height + 4}, {l.top2, l.top2 + l.height + 4}};
  return {};
}

inline bool OnAFrame(const Shown& shown, const Line& line) {
  for (const Rows& f : Frames(shown, line))
    if (line.box.ink_width > 0 && line.box.ink_y <= f.bottom &&
        line.box.ink_y + line.box.ink_height > f.top)
      return true;
  return false;
}

// Which line of its screen each line is, the screens after the dialogue counted alike as the
// curve, a header or the summary.
inline std::vector<std::pair<int, int>> Places(const Shown& shown) {
  std::vector<std::pair<int, int>> places;
  const int last = shown.lines.back().screen;
  for (std::size_t i = 0, at = 0; i < shown.lines.size(); ++i) {
    const int screen = shown.lines[i].screen;
    at = i > 0 && shown.lines[i - 1].screen == screen ? at + 1 : 0;
    const int kind = screen <= 1 ? screen : screen == last ? 3 : 2;
    places.emplace_back(kind, static_cast<int>(at));
  }
  return places;
}

// Checks the lines of one execution. `english`, the same screens in English, names the places
// where the layout itself puts a line on a frame: at 640x480 the curve's frame crosses its
// third header line, as the window's layout places them, in every language alike.
inline void ExpectLinesFit(const Shown& shown, const Shown& english) {
  ASSERT_GT(shown.width, 0);
  ASSERT_FALSE(shown.lines.empty());
  ASSERT_GE(shown.lines.back().screen, 3) << "the program did not reach its summary";
  std::set<std::pair<int, int>> laid_on_frames;
  const auto english_places = Places(english);
  for (std::size_t i = 0; i < english.lines.size(); ++i)
    if (OnAFrame(english, english.lines[i])) laid_on_frames.insert(english_places[i]);
  // The first few lines that do not keep to it are told, not every header of a series.
  const auto places = Places(shown);
  int told = 0;
  for (std::size_t i = 0; i < shown.lines.size() && told < 5; ++i) {
    const Line& a = shown.lines[i];
    const kit::TextBox& b = a.box;
    if (b.ink_width > 0 && (b.ink_x < 0 || b.ink_y < 0 || b.ink_x + b.ink_width > shown.width ||
                            b.ink_y + b.ink_height > shown.height)) {
      ADD_FAILURE() << "outside the " << shown.width << " x " << shown.height
                    << " window: " << Where(a);
      ++told;
    }
    for (std::size_t j = i + 1; j < shown.lines.size() && shown.lines[j].screen == a.screen; ++j)
      if (Overlap(a.box, shown.lines[j].box)) {
        ADD_FAILURE() << Where(a) << " overlaps " << Where(shown.lines[j]);
        ++told;
      }
    if (OnAFrame(shown, a) && !laid_on_frames.count(places[i])) {
      ADD_FAILURE() << Where(a) << " is drawn on a panel's frame";
      ++told;
    }
  }
}

}  // namespace screens
