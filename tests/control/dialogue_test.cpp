// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/dialogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/expected_texts.h"
#include "common/headless_window.h"
#include "console/console.h"
#include "control/layout.h"
#include "engine/parameters.h"

namespace kirveth {
namespace {

// Runs the parameter dialogue on typed input, first as raw replies from AskParameters, then as the
// Series values that GetParameters derives from them. The tests open the window themselves instead
// of through init, so SetUp has to set the text size in the global layout. One Series serves a
// whole test, so values from an earlier dialogue can carry over into the next.
class DialogueTest : public HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    layout.demotext = -20;
  }
  std::unique_ptr<Series> s = std::make_unique<Series>();
};

TEST_F(DialogueTest, ShowsTheIntroductionAndAsksThreeQuestions) {
  Open("201\n\n0\n");
  const DialogueReplies replies = AskParameters();
  EXPECT_EQ(replies.sites, "201");
  EXPECT_EQ(replies.deviations, "");
  EXPECT_EQ(replies.delay, "0");
  EXPECT_EQ(Output(), kIntroduction +
                          "Number of nesting sites (default: 200) = 201\n"
                          "% Fitness deviations of 12 and 11 from 22 (two numbers): \n"
                          "Presentation delay in seconds (default: 2) = 0\n");

  // The introduction's advances: one empty line after lines 4, 6 and 8.
  const int h = kit::textheight("H");
  EXPECT_EQ(console.xp, 10);
  // Eight lines of introduction, three empty lines and three prompts.
  EXPECT_EQ(console.yp, 4 + (8 + 3 + 3) * h);
}

TEST_F(DialogueTest, DerivesTheParametersFromTheReplies) {
  struct Case {
    const char* input;
    i32 num;
    u32 max;
    double fit12, fit11, delay;
  };
  // The order matters, as s is shared: the fourth case keeps 300 sites and the delay 1.5 from the
  // third. Its fitnesses do not carry over but return to 102 and 104. Site counts lose their sign
  // and go down to an even number, -301 to 300, while 1 stays 1. A single deviation changes fit[0]
  // only: 5 gives 105 and 104.
  const Case cases[] = {
      {"\n\n\n", 200, 5000000, 102, 104, 2.0},
      {"201\n2 4\n0\n", 200, 20000, 102, 104, 0.0},
      {"-301\n5\n1.5\n", 300, 20000, 105, 104, 1.5},
      // Blanks alone are a reply without a number: the previous values stand.
      {"   \n \n \n", 300, 5000000, 102, 104, 1.5},
      {"  1\n-2 -4\n-1\n", 1, 20000, 98, 96, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Open(c.input);
    GetParameters(*s);
    EXPECT_EQ(s->num, c.num);
    EXPECT_EQ(s->max, c.max);
    EXPECT_EQ(s->fit[0], c.fit12);
    EXPECT_EQ(s->fit[1], c.fit11);
    EXPECT_EQ(s->fit[2], 100.0);
    EXPECT_EQ(s->delay, c.delay);
    EXPECT_EQ(s->pop, 2u * static_cast<u32>(c.num));
  }
}

// With the long source the program makes large series with the counts engine, so its site
// count goes to the program's own limit, as with the program's source.
TEST_F(DialogueTest, SiteCountsWithinTheProgramsLimit) {
  for (const RandomSource source : {RandomSource::Xoshiro, RandomSource::Classic}) {
    Open("5000000\n\n\n");
    GetParameters(*s, source);
    EXPECT_EQ(s->num, 5000000);
    Open("2000000000\n\n\n");
    GetParameters(*s, source);
    EXPECT_EQ(s->num, kMaxSites);
  }
}

TEST_F(DialogueTest, TheEndOfInputAtAPromptEndsTheProgram) {
  // The input ends at the first, second and third prompt in turn.
  for (const char* input : {"", "201\n", "201\n2 4\n"}) {
    Open(input);
    try {
      GetParameters(*s);
      ADD_FAILURE() << "the dialogue went on after the end of input: " << input;
    } catch (const EndProgram& end) {
      EXPECT_EQ(end.status, 0);
    }
  }
}

}  // namespace
}  // namespace kirveth
