// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/big_pop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/headless_window.h"
#include "console/console.h"
#include "control/replies.h"

namespace kirveth {
namespace {

// Checks the curve for an infinite population at three depths: single steps of Recurrence, the row
// that CurveRow gives a proportion, and whole screens drawn by BigPop. The fixture's Show fills
// the shared Series s and geometry g from typed deviations, runs BigPop and passes on what the
// reply at its prompt chose. The tests then read pixels and text back from the window, which is
// still open, so a test that calls Show in a loop closes the graph after each round.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Recurrence, DeviationsTwoAndFourReachOneHalfAtGeneration339) {
  auto s = std::make_unique<Series>();
  SetParameters({}, *s, *s);
  Recurrence r;
  r.p_A1 = s->p_A1;
  r.p_A2 = 1 - r.p_A1;
  std::vector<double> p_A1(1);
  for (int generation = 1; generation <= 1198; ++generation) {
    r.Step(s->vw);
    p_A1.push_back(r.p_A1);
  }
  EXPECT_LT(p_A1[338], 0.5);
  EXPECT_GT(p_A1[339], 0.5);
  EXPECT_NEAR(p_A1[599], 0.99381, 5e-6);
}

TEST(Recurrence, AMeanFitnessOfZeroLeavesTheProportionAlone) {
  // A1 fixed with an 11 fitness of 0: the mean fitness is exactly 0.
  const double vw[3] = {1.0, 0.0, 1.0};
  // With p_A1 = 1 the mean is the 11 fitness alone, which is vw[1]. Dividing by that 0 would turn
  // both proportions into NaN.
  Recurrence r;
  r.p_A1 = 1.0;
  r.p_A2 = 0.0;
  r.Step(vw);
  EXPECT_EQ(r.vw_bar, 0.0);
  EXPECT_EQ(r.p_A1, 1.0);
  EXPECT_EQ(r.p_A2, 0.0);

  // Marginal fitnesses cancelling to 0 with a negative 12 fitness.
  const double cancel[3] = {-1.0, 1.0, 1.0};
  // The order in vw is 12, 11, 22, so the mean is 2 * 0.25 * -1 + 0.25 * 1 + 0.25 * 1 = 0.
  r.p_A1 = r.p_A2 = 0.5;
  r.Step(cancel);
  EXPECT_EQ(r.vw_bar, 0.0);
  EXPECT_EQ(r.p_A1, 0.5);
}

TEST(CurveRow, KeepsEveryDotInsideItsPanel) {
  struct Case {
    double p_A2;
    std::optional<int> offset;  // none: no dot
  };
  const Case cases[] = {{1.0, 133},  {0.99875, 132}, {0.5, 66},   {0.0, 0},
                        {-0.001, 0}, {1.001, 133},   {-1e300, 0}, {1e300, 133},
                        {-kInf, {}}, {kInf, {}},     {kNaN, {}}};
  for (const Case& c : cases) {
    // The row is 133 * p_A2 without its fraction, held to 0..133: 0.99875 gives 132.83 and so 132.
    // An infinity or NaN has no row; the call then returns false and offset is not looked at.
    i16 offset = -1;
    EXPECT_EQ(CurveRow(c.p_A2, 133, offset), c.offset.has_value()) << c.p_A2;
    if (c.offset) {
      EXPECT_EQ(offset, *c.offset) << c.p_A2;
    }
  }
}

class BigPopTest : public HeadlessWindow {
 protected:
  // Draws the curve for the deviations typed and answers the prompt with `reply`; none when
  // the prompt itself ended the program.
  std::optional<Next> Show(const std::string& deviations, const std::string& reply) {
    // The reply must be in place before BigPop reaches its prompt. An empty one is the end of
    // input, which arrives here as EndProgram with status 0.
    Open(reply);
    GetParameterValues({"", deviations, ""}, *s, *s);
    g = MakeGeometry(121, 260, 133, 602);
    try {
      return BigPop(*s, g);
    } catch (const EndProgram& end) {
      EXPECT_EQ(end.status, 0);
      return std::nullopt;
    }
  }

  // The rows of the blue pixels in column x, from row `from` to row `to`.
  static std::vector<int> BlueRows(int x, int from = 0, int to = 399) {
    std::vector<int> rows;
    for (int y = from; y <= to; ++y)
      if (kit::getpixel(x, y) == kBlueIndex) rows.push_back(y);
    return rows;
  }

  std::unique_ptr<Series> s = std::make_unique<Series>();
  PanelGeometry g;
};

TEST_F(BigPopTest, DrawsTheCurveOfDeviationsTwoAndFour) {
  ASSERT_EQ(Show("2 4", "\n"), Next::GoOn);
  // The curve's panels lie 60 rows above the live ones that g describes: rows 61 to 194 and 200 to
  // 333.
  const int top = 121 - 60, top_2 = 260 - 60;
  EXPECT_EQ(BlueRows(1, top, top + 133), std::vector<int>{top + 132});
  EXPECT_EQ(BlueRows(338, top, top + 133), std::vector<int>{top + 66});
  EXPECT_EQ(BlueRows(339, top, top + 133), std::vector<int>{top + 65});
  int last = top + 133;
  for (int x = 1; x <= 599; ++x) {
    // One dot per column in each panel, never falling, and the whole second panel on its top.
    const std::vector<int> upper = BlueRows(x, top, top + 133);
    ASSERT_EQ(upper.size(), 1u) << x;
    EXPECT_LE(upper[0], last) << x;
    last = upper[0];
    // By generation 599 p_A2 is down to about 0.0062, and 133 * 0.0062 = 0.82 already gives row 0.
    EXPECT_EQ(BlueRows(x, top_2, top_2 + 133), std::vector<int>{top_2}) << x;
  }
  for (int x : {0, 600, 601}) EXPECT_TRUE(BlueRows(x).empty()) << x;
  // The frames, and the live panel's position handed on.
  EXPECT_EQ(kit::getpixel(0, top), kBlackIndex);
  EXPECT_EQ(kit::getpixel(601, top_2 + 133), kBlackIndex);
  EXPECT_EQ(g.top, 121);
  EXPECT_EQ(g.bottom, 254);
  // BigPop leaves its last proportion in the series, further on than the 0.99381 of generation
  // 599.
  EXPECT_GT(s->p_A1, 0.99381);

  EXPECT_EQ(Output(),
            "Proportion of A1 genes vs generations, in an infinite population.\n"
            "Relative fitnesses of  22  12  11  =  100.0  102.0  104.0.\n"
            "Initial proportion of A1s  = 1/800 =  0.0013.\n"
            "Type return to continue, r to restart, or q to quit.  \n");
}

TEST_F(BigPopTest, EqualFitnessesGiveAFlatLine) {
  ASSERT_EQ(Show("0 0", "\n"), Next::GoOn);
  for (int x = 1; x <= 599; ++x) {
    // p_A2 stays at 799/800, and 133 * 0.99875 = 132.83 gives row 132 in both panels.
    EXPECT_EQ(BlueRows(x, 61, 194), std::vector<int>{61 + 132}) << x;
    EXPECT_EQ(BlueRows(x, 200, 333), std::vector<int>{200 + 132}) << x;
  }
}

// A deviation of -100 makes a fitness 0, a lower one makes it negative, and the huge ones strain
// the range of a double. A column may then go without a dot, so the test sets only an upper bound
// of one dot for each panel.
TEST_F(BigPopTest, DeviationsOfMinus100OrLessStayInsideThePanels) {
  for (const char* deviations : {"-100 -100", "-100 0", "0 -100", "-150 -400", "-200 -200",
                                 "-200 0", "-1e300 1e300", "1e300 -1e300", "-1e308 -1e308"}) {
    SCOPED_TRACE(deviations);
    ASSERT_EQ(Show(deviations, "\n"), Next::GoOn);
    for (int x = 0; x < 602; ++x) {
      // The scan takes in rows 0 to 399, so a dot outside both panels is found too.
      const std::vector<int> rows = BlueRows(x);
      EXPECT_LE(rows.size(), 2u);
      for (int y : rows) {
        EXPECT_TRUE(x >= 1 && x <= 599) << x;
        EXPECT_TRUE((y >= 61 && y <= 194) || (y >= 200 && y <= 333)) << x << "," << y;
      }
    }
    kit::closegraph(1);
  }
}

// The first character that is not a blank decides, in either case: r restarts, q quits, and other
// replies, a bare return among them, go on. So " q r" quits.
TEST_F(BigPopTest, TheReplyChoosesWhatFollows) {
  struct Case {
    const char* reply;
    std::optional<Next> next;  // none: the prompt itself ended the program
  };
  const Next on = Next::GoOn, again = Next::Restart, quit = Next::Quit;
  const Case cases[] = {{"\n", on},      {"r\n", again}, {"R\n", again},   {"restart\n", again},
                        {" r\n", again}, {"x\n", on},    {"c\n", on},      {"  go on\n", on},
                        {"q\n", quit},   {"Q\n", quit},  {"quit\n", quit}, {" q r\n", quit},
                        {"", {}}};  // the end of input: the window closed at the prompt
  for (const Case& c : cases) {
    EXPECT_EQ(Show("2 4", c.reply), c.next) << '"' << c.reply << '"';
    kit::closegraph(1);
  }
}

}  // namespace
}  // namespace kirveth
