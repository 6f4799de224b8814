// SPDX-License-Identifier: GPL-3.0-or-later
// The lines shown: printf's formats, with the user's decimal mark in the floating-point
// conversions alone, and a line too long for its buffer cut where a character begins.
#include "language/shown_format.h"

#include <gtest/gtest.h>

#include <string>

#include "language/language.h"

namespace kirveth::language {
namespace {

class ShownFormat : public ::testing::Test {
 protected:
  void TearDown() override { SetDecimalMark("."); }

  template <class... Args>
  std::string Shown(const char* mark, std::size_t size, const char* fmt, Args... args) {
    SetDecimalMark(mark);
    std::string out(size, '#');
    length_ = FormatShown(out.data(), size, fmt, args...);
    return out.c_str();
  }
  int length_ = 0;
};

TEST_F(ShownFormat, TheDecimalMarkStandsInFloatingPointConversionsOnly) {
  const char* fmt = "Fitness advantages over 22: %4.1lf%% for 12, %4.1lf%% for 11.";
  EXPECT_EQ(Shown(".", 140, fmt, 2.0, 4.0),
            "Fitness advantages over 22:  2.0% for 12,  4.0% for 11.");
  EXPECT_EQ(Shown(",", 140, fmt, 2.0, 4.0),
            "Fitness advantages over 22:  2,0% for 12,  4,0% for 11.");
  EXPECT_EQ(length_, 55);
  // Integers, strings and the text around them keep their points; every floating form and
  // width, positional arguments and a mark of more than one byte take the mark.
  EXPECT_EQ(Shown(",", 140, "%s %lu. %.2e %g %-6.1f|%+.0f %#.0f %*.*f", "1.5", 400ul, 12345.0, 0.25,
                  1.5, 2.0, 3.0, 6, 2, 1.0),
            "1.5 400. 1,23e+04 0,25 1,5   |+2 3,   1,00");
  EXPECT_EQ(Shown(",", 140, "%2$5.2f / %1$d.", 3, 1.5), " 1,50 / 3.");
  EXPECT_EQ(Shown("\xD9\xAB", 140, "%.1f", 0.5),
            "0\xD9\xAB"
            "5");
}

TEST_F(ShownFormat, ALineTooLongIsCutWhereACharacterBegins) {
  // "Fixierungen: 3,25 äää": the cut at 21 bytes falls inside the second "ä".
  for (const char* mark : {".", ","}) {
    const std::string line = Shown(mark, 22, "Fixierungen: %.2f \xC3\xA4\xC3\xA4\xC3\xA4", 3.25);
    EXPECT_EQ(line, std::string("Fixierungen: 3") + mark + "25 \xC3\xA4") << mark;
    EXPECT_EQ(length_, 24) << mark;
  }
  EXPECT_EQ(Shown(".", 5, "%s", "abcdefgh"), "abcd");
}

}  // namespace
}  // namespace kirveth::language
