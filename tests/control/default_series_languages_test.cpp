// SPDX-License-Identifier: GPL-3.0-or-later
// Every language's screens through the whole default series (seconds each), with the counts
// and times that a full series shows in its headers and its summary, at 640x480 and at the
// largest display.
#include <gtest/gtest.h>

#include "control/languages.h"

namespace {

TEST(LanguagesSlow, TheDefaultSeriesFitsInEveryLanguage) {
  for (const char* display : {"640x480", "1280x1024"}) {
    screens::UseLanguage("");
    const screens::Shown english = screens::RunScreens(display, "\n\n0\n\n\n");
    for (const char* language : screens::kLanguages) {
      SCOPED_TRACE(std::string("language \"") + language + "\" at " + display);
      screens::UseLanguage(language);
      screens::ExpectLinesFit(screens::RunScreens(display, "\n\n0\n\n\n"), english);
      if (HasFailure()) return;
    }
  }
  screens::UseLanguage("");
}

}  // namespace
