// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/summary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/headless_window.h"
#include "console/console.h"

namespace kirveth {
namespace {

// Sets up the figures of one series by hand, runs the summary screen on them in a headless window
// with a typed reply, and checks the text it prints. Tests change single fields of the series or
// of the saved-report record before calling the show helper, then read the output back. The
// derived shares must agree with the counts, because the screen is given both. GoogleTest builds a
// new fixture for each test, so such changes last only to the end of the test that makes them.
class SummaryTest : public HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    s->A2Ext = 29;
    s->A1Ext = 932;
    s->slowdie = 2;
    s->crashes = 0;
    s->RunInProg = 1;
    s->runs = 962;
    // Shown one lower, as 20000 generations.
    s->ma = 20001;
    // The screen's sizes are 800 / 2 = 400 for the minimum and 337 * 2 = 674 for the maximum, so
    // the two fields are in different units.
    s->min_genes = 800;
    s->nmax = 337;
    // 961 is A2Ext + A1Ext = 29 + 932, the ended runs; the run in progress makes up the 962. The
    // shares print as 3.02% and 0.21%.
    s->prop = 29.0 / 961;
    s->prop2 = 2.0 / 961;
    s->mean_m = 405.1034;
    // Seconds: 45.6 / 60 gives the 0.76 minutes shown.
    s->rtime = 45.6;
    s->rate = 175438;
    saved.ok = true;
    saved.name = "1000";
  }

  // Shows the summary with `input` typed; true when it ended the program with status 0.
  bool Show(const std::string& input) {
    Open(input);
    try {
      // The program may end by a returned Quit or by a thrown EndProgram, and both count here; a
      // nonzero status gives false, and any other exception fails the test.
      return ShowSummary(*s, saved) == Next::Quit;
    } catch (const EndProgram& end) {
      return end.status == 0;
    }
  }

  std::unique_ptr<Series> s = std::make_unique<Series>();
  SavedAnalysis saved;
};

const char* const kPrompt = "      Type return to quit.  ";

TEST_F(SummaryTest, ShowsTheResultsOfTheSeries) {
  ASSERT_TRUE(Show("\n"));
  EXPECT_EQ(Output(), std::string("\n"
                                  " number of A1 t.o., d.o., and s.d.o.  =  29  932  2\n"
                                  " percentages of A1 takeovers and slow dieouts =  3.02%  0.21%\n"
                                  " mean of A1 takeover times  =    405.10\n"
                                  " number of crashes and runs in progress  =  0  1\n"
                                  " total numbers of runs and generations  =  962  20000\n"
                                  " minimum maximum population size  =  400  674\n"
                                  " (The maximum must be < 2048 or the simulation is invalid.)\n"
                                  " total time in minutes  =  0.76\n"
                                  " rate in organisms per second  =  175k\n") +
                          kPrompt + "\n");
  // The prompt stands after one empty line, eleven line advances below the first line.
  EXPECT_EQ(console.yp, 4 + 11 * kit::textheight("H"));
}

// With the long source the size limit does not apply, and the screen says so instead.
TEST_F(SummaryTest, TheLongSourceHasNoSizeLimit) {
  s->source = RandomSource::Xoshiro;
  ASSERT_TRUE(Show("\n"));
  const std::string out = Output();
  EXPECT_NE(out.find(" minimum maximum population size  =  400  674\n"
                     " (With the xoshiro source the picks are exact at any population size.)\n"
                     " total time"),
            std::string::npos)
      << out;
  // No other figure in this output contains these digits, so finding them would mean that the
  // limit's line was printed.
  EXPECT_EQ(out.find("2048"), std::string::npos) << out;
}

TEST_F(SummaryTest, LeavesOutWhatIsNotDefined) {
  struct Case {
    const char* name;
    u64 A2Ext, A1Ext;
    u64 slowdie;
    i32 rate;
    std::string expect_in, expect_not_in;
  };
  // Expected texts that run across a line break also prove that nothing stands between the two
  // lines. The rate is cut to thousands, not rounded: 999 gives 0k and 1500 gives 1k.
  const Case cases[] = {
      {"NoEndedRun", 0, 0, 0, 1500, "=  0  0  0\n number of crashes", " percentages"},
      {"NoTakeover", 0, 5, 2, 999, "=  0.00%  40.00%\n number of crashes", " mean of A1"},
      {"AllTakeovers", 4, 0, 0, 2000000, "=  100.00%  0.00%\n mean of A1", "could not"},
      {"Rate999", 1, 1, 0, 999, " rate in organisms per second  =  0k\n", "could not"},
      {"Rate1500", 1, 1, 0, 1500, " rate in organisms per second  =  1k\n", "could not"},
      // Past 2^31 (where a 32-bit sum of the two went negative) and past 2^32.
      {"Past32Bits", 4294967296u, 2147483648u, 4294967297u, 1,
       "=  4294967296  2147483648  4294967297\n percentages of A1 takeovers and slow dieouts =  "
       "66.67%  66.67%\n",
       "could not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->A2Ext = c.A2Ext;
    s->A1Ext = c.A1Ext;
    s->slowdie = c.slowdie;
    s->rate = c.rate;
    const u64 ended = c.A2Ext + c.A1Ext;
    // With no ended run the division would be 0 / 0, so prop and prop2 keep the values from SetUp;
    // the percentages must then be left out although the shares are not zero.
    if (ended > 0) {
      s->prop = static_cast<double>(c.A2Ext) / static_cast<double>(ended);
      s->prop2 = static_cast<double>(s->slowdie) / static_cast<double>(ended);
    }
    ASSERT_TRUE(Show("\n"));
    const std::string out = Output();
    EXPECT_NE(out.find(c.expect_in), std::string::npos) << out;
    EXPECT_EQ(out.find(c.expect_not_in), std::string::npos) << out;
  }
}

// Counts of runs and generations past 2^31, which signed 32-bit values showed negative.
TEST_F(SummaryTest, ShowsLargeCountsInFull) {
  // 2^32 + 5, which would show as 5 if cut to 32 bits.
  s->crashes = 4294967301u;
  s->runs = 6442450944u;
  s->ma = 3000000001u;
  ASSERT_TRUE(Show("\n"));
  const std::string out = Output();
  EXPECT_NE(out.find(" number of crashes and runs in progress  =  4294967301  1\n"
                     " total numbers of runs and generations  =  6442450944  3000000000\n"),
            std::string::npos)
      << out;
}

TEST_F(SummaryTest, EveryReplyEndsTheProgram) {
  for (const char* input : {"\n", "anything at all\n", ""}) {
    EXPECT_TRUE(Show(input)) << '"' << input << '"';
  }
}

TEST_F(SummaryTest, SaysWhenTheReportCouldNotBeWritten) {
  saved.ok = false;
  saved.error = "No such file or directory";
  ASSERT_TRUE(Show("\n"));
  const std::string out = Output();
  const std::string line =
      " rate in organisms per second  =  175k\n"
      " The analysis file 1000 could not be written: No such file or directory.\n";
  // Searching for the joined text fixes the order too: the message comes right after the rate and
  // right before the prompt.
  EXPECT_NE(out.find(line + kPrompt), std::string::npos) << out;
}

}  // namespace
}  // namespace kirveth
