// SPDX-License-Identifier: GPL-3.0-or-later
// Every language's screens at 640x480 and at the other displays of the layout's tables: a
// short series from the dialogue to the summary, each line of text inside the window and clear
// of the others and of the panels.
#include <gtest/gtest.h>

#include "control/languages.h"

namespace {

TEST(Languages, EveryScreenFitsAtEveryDisplay) {
  for (const char* language : screens::kLanguages) {
    for (const char* display : {"640x480", "800x600", "1024x768", "1280x1024", "1920x1200"}) {
      SCOPED_TRACE(std::string("language \"") + language + "\" at " + display);
      // The short series (201), deviations with decimals as a user of the language types them.
      const char* replies = "201\n2,5 4,5\n0\n\n\n";
      screens::UseLanguage("");
      const screens::Shown english = screens::RunScreens(display, replies);
      screens::UseLanguage(language);
      screens::ExpectLinesFit(screens::RunScreens(display, replies), english);
      if (HasFailure()) return;
    }
  }
}

// The catalogs are used: the dialogue's first line is the language's, and English is the
// message itself.
TEST(Languages, EachLanguageShowsItsOwnText) {
  std::vector<std::string> first_lines;
  for (const char* language : screens::kLanguages) {
    screens::UseLanguage(language);
    first_lines.push_back(screens::RunScreens("640x480", "\n").lines.at(0).text);
  }
  EXPECT_EQ(first_lines[0],
            "     Genotypes may differ in fitness.  Population size fluctuates but");
  for (std::size_t i = 1; i < first_lines.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(first_lines[i], first_lines[j]) << screens::kLanguages[i];
  screens::UseLanguage("");
}

}  // namespace
