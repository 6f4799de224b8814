// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporting/analysis.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "common/temp_dir.h"
#include "engine/parameters.h"
#include "engine/statistics.h"
#include "vectors/reference.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;

// Splits at CR LF; a lone CR or LF stays inside its line (and fails the comparisons).
std::vector<std::string> CrLfLines(const std::string& text) {
  // Holds one more entry than there are CR LF pairs, so it is never empty: "a\r\nb" gives two
  // lines, and a text that ends in CR LF gives a last empty one. The line counts below rely on
  // this.
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find("\r\n", from);
    if (at == std::string::npos) {
      lines.push_back(text.substr(from));
      return lines;
    }
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
}

// Month, day, year, hour, minute, second. The one-digit values show that the time is padded with
// zeros and the date is not: 3/7/1996 but 09:05:03.
const AnalysisStamp kStamp{3, 7, 1996, 9, 5, 3};

// Default replies, with counters set by hand: 3 takeovers (300, 400, 500 generations),
// 97 dieouts of which 2 slow, one run cut off by the budget.
std::unique_ptr<Series> HandMadeSeries() {
  auto s = std::make_unique<Series>();
  SetParameters({}, *s, *s);
  // The reset has to come before the counters are filled in, or it would undo them.
  ResetStatistics(*s);
  s->seed = 12345;
  // 3 takeovers, 97 dieouts and 1 unfinished run. The percentages divide by the 100 ended runs:
  // 3.00% and 2.00%.
  s->runs = 101;
  s->A2Ext = 3;
  s->A1Ext = 97;
  s->RunInProg = 1;
  s->slowdie = 2;
  // The slow dieout generations, which divide the three sums below: 900/450 = 2.0, 45/450 = 0.1
  // and 810/450 = 1.8.
  s->slowdiesum = 450;
  s->sumsumA1 = 900;
  s->sumsumA11 = 45;
  s->sumsumA12 = 810;
  s->sum_m = 1200;
  // 300, 400 and 500 squared and added. With the sum 1200 the variance is (500000 - 1200 * 1200 /
  // 3) / 2 = 10000, so the sd is 100 and the se 100 / sqrt(3) = 57.735.
  s->sum_mm = 500000.0;
  // One past the last generation, as the report prints ma - 1, here 5000000.
  s->ma = s->max + 1;
  // Counted in genes, two to an organism: the report halves it and drops the remainder, 785 to
  // 392. nmax is doubled instead, 360 to 720.
  s->min_genes = 785;
  s->nmax = 360;
  s->start = 100.0;
  // With start at 100.0 the end time 190.0 makes 90 seconds, printed as 1.50 minutes. The derived
  // values are stored in the series, so this call must follow all the counters.
  ComputeStatistics(*s, s->num, 190.0);
  return s;
}

TEST(FormatAnalysis, WholeReportWithEveryLine) {
  const std::string expected =
      "\r\n"
      "      Evolution Simulation Analysis      (Vardell)\r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      " date = 3/7/1996    time = 09:05:03    program = HOLDWEN.EXE    this file = 1000\r\n"
      "\r\n"
      " random number seed  =  12345   maximum number of generations  =  5000000\r\n"
      "\r\n"
      " number of nesting sites  =  200\r\n"
      "\r\n"
      " viability  22  12  11  =  1.00  1.00  1.00\r\n"
      "\r\n"
      " fertility  22  12  11  =  1.58  1.61  1.64\r\n"
      "\r\n"
      " viab*fert  22  12  11  =  1.58  1.61  1.64\r\n"
      "\r\n"
      " fitness    22  12  11  = 100.0  102.0  104.0\r\n"
      "\r\n"
      " females    22  12  11  =  200  0  0\r\n"
      "\r\n"
      " males      22  12  11  =  199  1  0\r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      " numbers of A1 takeovers, dieouts, and slow [> 200] dieouts =  3  97  2\r\n"
      "\r\n"
      " percentages of A1 takeovers and slow dieouts  =  3.00%  2.00%\r\n"
      "\r\n"
      " mean numbers of  11  12  1  = 0.1   1.8   2.0  per s.d. gen.\r\n"
      "\r\n"
      " mean of A1 takeover times  =    400.00\r\n"
      "\r\n"
      " sd and se of A1 takeover times  =    100.00   57.735\r\n"
      "\r\n"
      " numbers of runs in progress and crashes= 1  0\r\n"
      "\r\n"
      " min max population size  =  392  720\r\n"
      "\r\n"
      " total numbers of runs and generations  =  101  5000000\r\n"
      "\r\n"
      " total time in minutes  =   1.50      rate in organisms per second  =  22222k";
  const std::string text = FormatAnalysis(*HandMadeSeries(), kStamp, "1000");
  EXPECT_EQ(text, expected);
  // 41 line ends and the piece after the last one. The guard cases below subtract from this
  // number.
  EXPECT_EQ(CrLfLines(text).size(), 42u);
  // The report stops right after its last character, with no line end.
  EXPECT_EQ(text.back(), 'k');
}

struct GuardCase {
  const char* name;
  u64 A2Ext, A1Ext;
  u32 slowdiesum;
  // Whether each optional line is expected. Percentages need an ended run, the slow dieout means a
  // nonzero slowdiesum, the mean one takeover, and the sd two, as it divides by the takeovers less
  // one.
  bool percentages, slow_means, mean, sd;
};

// GoogleTest finds this by argument type and shows the case's name in messages; otherwise it would
// dump the bytes of the struct.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class Guards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guards, LeaveOutUndefinedLinesWithTheirEmptyLine) {
  const GuardCase& c = GetParam();
  auto s = HandMadeSeries();
  s->A2Ext = c.A2Ext;
  s->A1Ext = c.A1Ext;
  s->slowdie = c.slowdiesum ? 1 : 0;
  s->slowdiesum = c.slowdiesum;
  // Takeover times of one generation each (squares summed to 5 for a spread).
  s->sum_m = c.A2Ext;
  // Two takeovers give a sum of 2 and squares of 10, so the variance is (10 - 2 * 2 / 2) / 1 = 8
  // and not zero.
  s->sum_mm = 5.0 * c.A2Ext;
  // HandMadeSeries has already derived its statistics from its own counters; without a second pass
  // the report would mix those with the new counts.
  ComputeStatistics(*s, s->num, 190.0);
  const std::string text = FormatAnalysis(*s, kStamp, "1000");
  // The leading CR LF ties the match to the start of a line, so the same words inside another line
  // do not count.
  auto has = [&](const char* start) { return text.find(std::string("\r\n") + start) != text.npos; };
  EXPECT_EQ(has(" percentages of A1"), c.percentages);
  EXPECT_EQ(has(" mean numbers of"), c.slow_means);
  EXPECT_EQ(has(" mean of A1"), c.mean);
  EXPECT_EQ(has(" sd and se"), c.sd);
  // Each absent line takes its empty line with it, hence two per flag: with no ended run all four
  // go and 42 - 8 = 34 lines remain.
  const int missing = !c.percentages + !c.slow_means + !c.mean + !c.sd;
  EXPECT_EQ(CrLfLines(text).size(), static_cast<std::size_t>(42 - 2 * missing));
  // Whatever is left out, no two result lines run together and none is doubled.
  EXPECT_EQ(text.find("\r\n\r\n\r\n", text.find(" numbers of A1")), text.npos);
}

// The last two cases guard the width of the counts. INT_MAX + 1 ended runs do not fit a signed
// 32-bit sum, and 2^32 takeovers have 32 low bits of zero, which would pass for no takeover at
// all.
INSTANTIATE_TEST_SUITE_P(
    Analysis, Guards,
    ::testing::Values(GuardCase{"NoEndedRun", 0, 0, 0, false, false, false, false},
                      GuardCase{"OneTakeover", 1, 5, 0, true, false, true, false},
                      GuardCase{"TwoTakeoversNoSlowDieout", 2, 5, 0, true, false, true, true},
                      GuardCase{"OnlyDieoutsOneSlow", 0, 5, 300, true, true, false, false},
                      GuardCase{"EveryLine", 3, 97, 450, true, true, true, true},
                      // Counts whose sum wrapped below zero in 32 bits.
                      GuardCase{"EndedRunsPast32Bits", INT_MAX, 1, 0, true, false, true, true},
                      GuardCase{"TakeoversPast32Bits", u64{1} << 32, 1, 0, true, false, true,
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FieldCase {
  const char* name;
  // Runs after the statistics are computed and nothing is derived again, so a case can set a
  // derived field such as mean_m or rate directly and see it printed.
  std::function<void(Series&, AnalysisStamp&)> set;
  const char* expected;  // a piece of the report
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class Fields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Fields, PrintAsFormatted) {
  auto s = HandMadeSeries();
  AnalysisStamp when = kStamp;
  GetParam().set(*s, when);
  EXPECT_NE(FormatAnalysis(*s, when, "1000").find(GetParam().expected), std::string::npos)
      << FormatAnalysis(*s, when, "1000");
}

// Many pieces include the line end or the text next to the number, so that a longer number cannot
// match by its first digits. A rate of -1999 gives -1k, where rounding down would give -2k; ma = 0
// prints 4294967295 because ma - 1 wraps.
INSTANTIATE_TEST_SUITE_P(
    Analysis, Fields,
    ::testing::Values(
        FieldCase{"LateDateAndTime",
                  [](Series&, AnalysisStamp& t) { t = {12, 31, 2026, 23, 59, 59}; },
                  " date = 12/31/2026    time = 23:59:59    program"},
        FieldCase{"WideMeanInFull", [](Series& s, AnalysisStamp&) { s.mean_m = 123456.789; },
                  " mean of A1 takeover times  =  123456.79\r\n"},
        FieldCase{"LargestSeed", [](Series& s, AnalysisStamp&) { s.seed = 4294967295u; },
                  " random number seed  =  4294967295   maximum"},
        FieldCase{"NegativeRateTruncatesTowardZero",
                  [](Series& s, AnalysisStamp&) { s.rate = -1999; }, "second  =  -1k"},
        FieldCase{"RateBelowOneThousand", [](Series& s, AnalysisStamp&) { s.rate = 999; },
                  "second  =  0k"},
        FieldCase{"LargestRate", [](Series& s, AnalysisStamp&) { s.rate = INT_MAX; },
                  "second  =  2147483k"},
        FieldCase{"PopulationBoundsIn32Bits",
                  [](Series& s, AnalysisStamp&) {
                    // Halved as an unsigned number this is 2147483647; read as signed it would be
                    // -1.
                    s.min_genes = 4294967295u;
                    // Doubling gives 4294967298, which wraps in 32 bits to 2.
                    s.nmax = 2147483649u;
                  },
                  " min max population size  =  2147483647  2\r\n"},
        FieldCase{"GenerationsIn32Bits", [](Series& s, AnalysisStamp&) { s.ma = 0; },
                  "generations  =  101  4294967295\r\n"},
        FieldCase{"SignedSites", [](Series& s, AnalysisStamp&) { s.num = -1; },
                  " number of nesting sites  =  -1\r\n"},
        // Counts of runs past 2^31 and 2^32, which 32-bit counters showed wrapped.
        FieldCase{"CrashesPast32Bits", [](Series& s, AnalysisStamp&) { s.crashes = 4294967301u; },
                  "crashes= 1  4294967301\r\n"},
        FieldCase{"RunsPast31Bits", [](Series& s, AnalysisStamp&) { s.runs = 2147483648u; },
                  " total numbers of runs and generations  =  2147483648  "},
        FieldCase{"OutcomesPast32Bits",
                  [](Series& s, AnalysisStamp&) {
                    // Cut to 32 bits these three would print as 0, 1 and 1.
                    s.A2Ext = 4294967296u;
                    s.A1Ext = 8589934593u;
                    s.slowdie = 4294967297u;
                  },
                  "dieouts =  4294967296  8589934593  4294967297\r\n"},
        FieldCase{"WideFitness", [](Series& s, AnalysisStamp&) { s.fit[1] = 1100.0; },
                  "= 100.0  102.0  1100.0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The results of the engine's reference series, formatted, line for line.
class ReferenceSeries : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceSeries, ResultLinesMatch) {
  const reference::Reference ref = reference::Load(GetParam());
  // Stops here when the reference cannot be read, before the series is run from it.
  ASSERT_FALSE(ref.lines.empty()) << "cannot read " << reference::Path(GetParam());
  const auto s = reference::Run(ref);
  // The final generator state also differs when the random numbers took another course that the
  // rounded result lines happen to hide.
  EXPECT_EQ(std::to_string(s->randint), ref.values.at("randint"));
  EXPECT_EQ(reference::ResultLines(FormatAnalysis(*s, kStamp, "1000")), ref.lines);
}

// GoogleTest accepts letters, digits and underscores in these names, so each '-' becomes 'm':
// "2-4" would be "2m4". Names must stay unique, so two that differ just in '-' against 'm' would
// clash.
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (c == '-') c = 'm';
  return name;
}
INSTANTIATE_TEST_SUITE_P(Short, ReferenceSeries, ::testing::ValuesIn(reference::ShortNames()),
                         TestName);
// The default reference (five million generations) is left to the engine's own suite.

// A fresh directory, removed with what it holds.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("kirveth-analysis");
    dir_ = temp_->path().string();
  }
  // Destroys the directory object and leaves the optional empty, so SetUp can fill it again. The
  // table test below calls this pair by hand between its cases.
  void TearDown() override { temp_.reset(); }
  void Touch(const std::string& name, const std::string& bytes = "earlier report") {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next call looks at it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    // A file that cannot be opened reads as an empty string, not as an error.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Builds the same series each time, so a test can format its own copy and compare it with the
  // file.
  SavedAnalysis Save() { return SaveAnalysisIn(dir_, *HandMadeSeries(), kStamp); }
  // Every name in the folder, hidden ones too, sorted.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    // Directory order is unspecified; the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::optional<TempDir> temp_;
  std::string dir_;
};

TEST_F(Folder, WritesTheReportUnderTheFirstFreeNumber) {
  const SavedAnalysis saved = Save();
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.name, "1000");
  EXPECT_EQ(Read("1000"), FormatAnalysis(*HandMadeSeries(), kStamp, "1000"));
  // Hidden names are listed too, so this also shows that no scratch file stays behind.
  EXPECT_EQ(Names(), std::vector<std::string>{"1000"});
}

TEST_F(Folder, NamesTableOfTakenNumbers) {
  struct Case {
    std::vector<std::string> present;
    const char* expected;
  };
  const Case cases[] = {
      {{"1000", "1001"}, "1002"}, {{"1000", "1002"}, "1001"}, {{"999", "1001"}, "1000"}};
  for (const Case& c : cases) {
    // Gives each case an empty folder, or the files of the case before would take numbers too.
    TearDown();
    SetUp();
    for (const std::string& name : c.present) Touch(name);
    const SavedAnalysis saved = Save();
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.name, c.expected);
    // The report names its own file, so its text has to carry the number finally taken, not the
    // first one tried.
    EXPECT_NE(Read(saved.name).find(std::string("this file = ") + c.expected + "\r\n"),
              std::string::npos);
    for (const std::string& name : c.present) EXPECT_EQ(Read(name), "earlier report") << name;
  }
}

TEST_F(Folder, PassesOverNamesThatCannotBeReadAndLeavesThemAlone) {
  Touch("1000", "not for reading");
  ASSERT_EQ(::chmod((dir_ + "/1000").c_str(), 0), 0);
  ASSERT_EQ(::mkdir((dir_ + "/1001").c_str(), 0755), 0);
  // Opening a FIFO normally waits for the other end, so a save that opened this one could hang the
  // test.
  ASSERT_EQ(::mkfifo((dir_ + "/1002").c_str(), 0644), 0);
  // A link to a missing file: following it would create a file elsewhere.
  ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/1003").c_str()), 0);

  const SavedAnalysis saved = Save();
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.name, "1004");
  ::chmod((dir_ + "/1000").c_str(), 0644);
  // Depends on the mode restored just above; without it an ordinary user would read back an empty
  // string.
  EXPECT_EQ(Read("1000"), "not for reading");
  EXPECT_TRUE(fs::is_directory(dir_ + "/1001"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/1001"));
  // symlink_status looks at the entry itself and does not follow links.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ + "/1002")));
  EXPECT_FALSE(fs::exists(dir_ + "/elsewhere"));
}

TEST_F(Folder, ReportsAFolderThatCannotTakeTheFile) {
  const SavedAnalysis saved = SaveAnalysisIn(dir_ + "/missing", *HandMadeSeries(), kStamp);
  EXPECT_FALSE(saved.ok);
  // The number that was tried is reported with the error.
  EXPECT_EQ(saved.name, "1000");
  EXPECT_EQ(saved.error, "No such file or directory");
}

TEST_F(Folder, RemovesAReportThatCouldNotBeWrittenWhole) {
  // In a child process the file size limit makes the write fail part way.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring the signal turns the exceeded limit into a failed write; by default it would kill
    // the child before Save could report anything.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit in bytes, far below the length of a report. It is set in the child
    // alone, so the parent can still write files.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SavedAnalysis saved = Save();
    // Expectations that fail in the child would not reach the parent's results, so the verdict
    // travels as the exit status. _exit also skips the destructors, which would remove the folder
    // that the parent still has to inspect.
    const bool reported = !saved.ok && saved.name == "1000" && !saved.error.empty();
    ::_exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
  EXPECT_FALSE(fs::exists(dir_ + "/1000")) << "a partial report was left behind";
  // Covers hidden scratch files as well as the numbered report.
  EXPECT_TRUE(Names().empty());
}

TEST_F(Folder, AReportCutShortByTheProgramsEndTakesNoNumber) {
  // The child is killed part way through the write (SIGXFSZ at its default).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set explicitly because an ignored signal is inherited from the parent process.
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Not expected to return. If it does, the child exits with 0 and the signal check in the
    // parent fails.
    Save();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  // A killed process cannot clean up, so a hidden scratch file may remain, but nothing under a
  // visible name.
  for (const std::string& name : Names()) EXPECT_EQ(name[0], '.') << name << " was left";
  // The number is still free for the next report.
  const SavedAnalysis saved = Save();
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.name, "1000");
  EXPECT_EQ(Read("1000"), FormatAnalysis(*HandMadeSeries(), kStamp, "1000"));
}

}  // namespace
}  // namespace kirveth
