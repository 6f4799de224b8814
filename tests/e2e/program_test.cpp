// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, headless, driven through its standard input as a user would type.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/expected_texts.h"
#include "e2e/png_image.h"
#include "e2e/program_run.h"
#include "e2e/replay.h"
#include "e2e/report.h"
#include "reporting/analysis.h"

namespace e2e {
namespace {

// Runs the program as a child process with scripted replies and checks what it leaves behind: exit
// status, transcript, error text, report file and PNG snapshots. The longest test reads the seed
// back from the report, replays the series with the engine alone, and derives from that replay the
// report lines, headers, summary and panel pixels it expects. The later tests vary the replies or
// the surroundings, such as occupied report names, a removed directory, a size limit or closed
// descriptors. Replies are consumed in prompt order: sites, fitness deviations, delay, preview,
// then the return that quits.
const std::string kPreviewPrompt = "Type return to continue, r to restart, or q to quit.  ";

// The 640x480 display: a client area of 602 x 400, panels at rows 121 and 260, 133 high.
constexpr int kTop1 = 121, kTop2 = 260, kHeight = 133, kColumns = 600;

// The search resumes one character after each match, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Number 4 gives "0004.png". The 16 bytes hold the longest int with its sign, the extension and
// the terminating null.
std::string Snapshot(const fs::path& dir, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", number);
  return (dir / name).string();
}

// Counts upward from 0001.png and stops at the first gap, so files 1, 2 and 4 count as two. A
// numbering that began at 0 or skipped a number would show here as a wrong count.
int SnapshotCount(const fs::path& dir) {
  int n = 0;
  while (fs::exists(Snapshot(dir, n + 1))) ++n;
  return n;
}

// The seed that a report names.
u32 ReportSeed(const std::string& report) {
  // Stays 0 when the line is missing or has no number, so the caller's replay then runs from seed
  // 0 and the comparisons fail. The type is unsigned long to match %lu.
  unsigned long seed = 0;
  const std::size_t at = report.find(" random number seed  =  ");
  if (at != std::string::npos)
    std::sscanf(report.c_str() + at, " random number seed  =  %lu", &seed);
  return static_cast<u32>(seed);
}

// GoogleTest builds a new fixture for each test, so report numbering starts at 1000 in each.
// Snapshots get a directory apart from the working one, which lets tests compare the working
// directory's whole listing.
class Program : public ::testing::Test {
 protected:
  TempDir work, shots;
};

// Rows top+1 ... bottom-1 and bottom+1 ... bottom+4 of a column, '#' for black, '.' else.
std::string PanelColumn(const Image& image, int x, int top) {
  std::string rows;
  for (int y = top + 1; y <= top + kHeight + 4; ++y) {
    // The bottom frame row is black whatever the series did, so it is left out. Index 0 to 131 is
    // therefore row top+1 to top+132, and index 132 to 135 is row top+134 to top+137.
    if (y == top + kHeight) continue;
    rows += image.at(x, y) == kBlack ? '#' : '.';
  }
  return rows;
}

// What the column of one generation must show in the same rows.
std::string ExpectedColumn(const Column& c) {
  // The length, 132 + 4 = 136, and the index order must match PanelColumn, since the two strings
  // are compared whole.
  std::string rows(kHeight - 1 + 4, '.');
  switch (c.kind) {
    case Column::Empty:
      break;
    case Column::Dot: {
      // Integer division scales the A2 share to the panel height, so more A2 lies lower. With 799
      // of 800 genes, 133 * 799 / 800 = 132, the last row above the frame. Offset 0 falls on the
      // top frame row, which the string does not cover. A Dot needs a nonzero nn.
      const u32 offset = (static_cast<u32>(kHeight) * c.nA2) / c.nn;
      if (offset > 0) rows[offset - 1] = '#';
      break;
    }
    case Column::Dieout:
      // The mark of a dieout is four pixels just below the panel, with no dot inside it.
      for (int i = 0; i < 4; ++i) rows[kHeight - 1 + i] = '#';
      break;
    case Column::Line:
      for (int i = 0; i < kHeight - 1; ++i) rows[i] = '#';
      break;
  }
  return rows;
}

TEST_F(Program, TwoHundredSitesWithAShortBudget) {
  // The reply 201 is expected to give 200 sites and a budget of 20000 generations. The empty
  // replies take the default deviations, start the series at the preview and quit at the summary.
  const ProgramRun run = RunProgram(work.path(), "201\n\n0\n\n\n", {shots.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(FileNames(work.path()), std::vector<std::string>{"1000"});
  const std::string report = ReadFile(work.path() / "1000");
  const ReportCounts counts = CheckReport(report, "1000", 20000);

  // The same series again with the engine alone, from the seed of the report: every line but
  // the last (time and rate) is as the writer forms it from those counts.
  const u32 seed = ReportSeed(report);
  Replay r = ReplaySeries("201", "", "0", seed, kColumns);
  // Must precede both FormatAnalysis and the summary below, which read the figures it computes.
  kirveth::ComputeStatistics(*r.s, r.s->num, 0.0);
  const ReportLines lines = SplitCrLf(report);
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The replay cannot know when the program ran, so the date and time are taken from the report
  // itself and handed to the formatter.
  std::sscanf(lines.lines[5].c_str(), " date = %d/%d/%d    time = %d:%d:%d", &month, &day, &year,
              &hour, &minute, &second);
  const ReportLines expected =
      SplitCrLf(kirveth::FormatAnalysis(*r.s, {month, day, year, hour, minute, second}, "1000"));
  // Fatal on a mismatch, because the loop below indexes both vectors by the same number.
  ASSERT_EQ(lines.lines.size(), expected.lines.size());
  for (std::size_t i = 0; i + 1 < lines.lines.size(); ++i)
    EXPECT_EQ(lines.lines[i], expected.lines[i]) << "line " << i + 1;
  // A takeover by A1 is the extinction of A2, hence the counter A2Ext.
  EXPECT_EQ(counts.takeovers, r.s->A2Ext);
  EXPECT_EQ(lines.lines[9], " number of nesting sites  =  200");
  // Fertility follows fitness: 1.58 * 1.02 rounds to 1.61 and 1.58 * 1.04 to 1.64.
  EXPECT_EQ(lines.lines[13], " fertility  22  12  11  =  1.58  1.61  1.64");
  EXPECT_EQ(lines.lines[17], " fitness    22  12  11  = 100.0  102.0  104.0");
  EXPECT_EQ(lines.lines[19], " females    22  12  11  =  200  0  0");
  EXPECT_EQ(lines.lines[21], " males      22  12  11  =  199  1  0");

  // The transcript: the dialogue, the preview, a header per two panels, the summary.
  EXPECT_EQ(run.out.rfind(kIntroduction + "Number of nesting sites (default: 200) = 201\n" +
                              "% Fitness deviations of 12 and 11 from 22 (two numbers): \n" +
                              "Presentation delay in seconds (default: 2) = 0\n" +
                              "Proportion of A1 genes vs generations, in an infinite population.\n",
                          0),
            0u)
      << run.out;
  // The replay records no header before the first generation, so the opening one is added by hand.
  std::string headers = "So far, 0 A1 takeovers (0.00% of A1 introductions).\n";
  for (const Header& h : r.headers) {
    // Only finished runs count as introductions here. Before the first one ends the sum is 0, and
    // the percentage is given as 0 instead of dividing.
    const u64 ended = h.A2Ext + h.A1Ext;
    char line[100];
    std::snprintf(
        line, sizeof line, "So far, %llu A1 takeovers (%4.2f%% of A1 introductions).\n",
        static_cast<unsigned long long>(h.A2Ext),
        ended > 0 ? 100.0 * static_cast<double>(h.A2Ext) / static_cast<double>(ended) : 0.0);
    headers += line;
  }
  std::string shown;
  for (std::size_t at = run.out.find("So far, "); at != std::string::npos;
       at = run.out.find("So far, ", at + 1))
    shown += run.out.substr(at, run.out.find('\n', at) + 1 - at);
  EXPECT_EQ(shown, headers);
  // Two panels hold 1200 generations, so redraws fall after 1200, 2400 and so on to 19200, which
  // is 16 within 20000.
  EXPECT_EQ(r.headers.size(), 16u);
  char summary[600];
  // The text stops before the elapsed minutes, which differ from run to run. It must fit in 600
  // bytes: snprintf cuts off the rest, and the search would then compare only the part that
  // fitted.
  std::snprintf(summary, sizeof summary,
                "\n number of A1 t.o., d.o., and s.d.o.  =  %llu  %llu  %llu\n"
                " percentages of A1 takeovers and slow dieouts =  %4.2f%%  %4.2f%%\n"
                " mean of A1 takeover times  =  %8.2f\n"
                " number of crashes and runs in progress  =  %llu  %u\n"
                " total numbers of runs and generations  =  %llu  20000\n"
                " minimum maximum population size  =  %u  %u\n"
                " (The maximum must be < 2048 or the simulation is invalid.)\n"
                " total time in minutes  = ",
                static_cast<unsigned long long>(r.s->A2Ext),
                static_cast<unsigned long long>(r.s->A1Ext),
                static_cast<unsigned long long>(r.s->slowdie), 100 * r.s->prop, 100 * r.s->prop2,
                r.s->mean_m, static_cast<unsigned long long>(r.s->crashes), r.s->RunInProg,
                static_cast<unsigned long long>(r.s->runs), r.s->min_genes / 2,
                static_cast<u32>(r.s->nmax * 2));
  EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("k\n      Type return to quit.  \n"), std::string::npos);

  // Snapshots: before each clearing of the window and at the end. 1: blank, 2: dialogue,
  // 3: preview, 4 ... 20: each pair of panels, the last one partly filled, 21: the summary.
  ASSERT_EQ(SnapshotCount(shots.path()), 21);
  // These show that both marks really occurred; without them the pixel comparison could pass on a
  // series that never drew one.
  bool dieout_seen = false, line_seen = false;
  for (int pair = 0; pair < 17; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    const Image image = ReadPng(Snapshot(shots.path(), 4 + pair));
    ASSERT_EQ(image.width, 602);
    ASSERT_EQ(image.height, 400);
    for (int panel = 0; panel < 2; ++panel) {
      const int top = panel == 0 ? kTop1 : kTop2;
      // Each panel continues where the one before ended. The 34th starts at index 33 * 600 =
      // 19800, so 20000 generations fill its first 200 columns and the other 400 must be blank.
      const std::size_t first = static_cast<std::size_t>(pair * 2 + panel) * kColumns;
      if (first >= r.columns.size()) continue;
      EXPECT_EQ(image.at(0, top), kBlack);
      EXPECT_EQ(image.at(601, top + kHeight), kBlack);
      for (int x = 1; x <= kColumns; ++x) {
        const std::size_t generation = first + x - 1;
        const Column c = generation < r.columns.size() ? r.columns[generation] : Column{};
        // Fatal, so the first wrong column ends the test instead of thousands being reported.
        ASSERT_EQ(PanelColumn(image, x, top), ExpectedColumn(c))
            << "generation " << generation + 1 << " in column " << x << " at " << top;
        dieout_seen |= c.kind == Column::Dieout;
        line_seen |= c.kind == Column::Line;
      }
    }
  }
  EXPECT_TRUE(dieout_seen);
  EXPECT_TRUE(line_seen) << "the series had no takeover to show";

  // The first generation of the series: the single A1 among 800 genes, in column 1.
  const Image first = ReadPng(Snapshot(shots.path(), 4));
  EXPECT_EQ(first.at(1, kTop1 + 132), kBlack);
  EXPECT_EQ(PanelColumn(first, 1, kTop1).substr(0, 131), std::string(131, '.'));
}

TEST_F(Program, ThePreviewOfTheDefaultsAndQuit) {
  const ProgramRun run = RunProgram(work.path(), "\n\n\nq\n", {shots.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(FileNames(work.path()).empty());
  // 1/800 is 0.00125, shown rounded to four places.
  EXPECT_NE(run.out.find("Relative fitnesses of  22  12  11  =  100.0  102.0  104.0.\n"
                         "Initial proportion of A1s  = 1/800 =  0.0013.\n" +
                         kPreviewPrompt + "q\n"),
            std::string::npos)
      << run.out;

  // The preview is the last thing shown, kept by the snapshot at the end.
  ASSERT_EQ(SnapshotCount(shots.path()), 3);
  const Image image = ReadPng(Snapshot(shots.path(), 3));
  ASSERT_TRUE(image.ok());
  // The preview's panels sit 60 rows higher than the live ones, at rows 61 and 200.
  const int top = kTop1 - 60, top_2 = kTop2 - 60;
  // Collects the blue rows of a column, so comparing with a one-element vector also rules out a
  // second blue pixel.
  auto blue_rows = [&](int x, int from, int to) {
    std::vector<int> rows;
    for (int y = from; y <= to; ++y)
      if (image.at(x, y) == kBlue) rows.push_back(y);
    return rows;
  };
  EXPECT_EQ(blue_rows(1, top, top + kHeight), std::vector<int>{top + 132});
  // The curve passes the middle of the 133-row panel between columns 338 and 339.
  EXPECT_EQ(blue_rows(338, top, top + kHeight), std::vector<int>{top + 66});
  EXPECT_EQ(blue_rows(339, top, top + kHeight), std::vector<int>{top + 65});
  for (int x = 1; x <= 599; ++x)
    EXPECT_EQ(blue_rows(x, top_2, top_2 + kHeight), std::vector<int>{top_2}) << x;
  EXPECT_TRUE(blue_rows(600, 0, 399).empty());
  EXPECT_EQ(image.at(0, top), kBlack);
  EXPECT_EQ(image.at(601, top_2 + kHeight), kBlack);
}

TEST_F(Program, ARestartAtThePreviewAsksEverythingAgain) {
  // The second series ends with the end of input at the summary: the report is written.
  const ProgramRun run = RunProgram(work.path(), "201\n\n0\nr\n201\n7 9\n0\n\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Count(run.out, kIntroduction), 2);
  EXPECT_EQ(Count(run.out, kPreviewPrompt), 2);
  EXPECT_NE(run.out.find("Relative fitnesses of  22  12  11  =  100.0  107.0  109.0."),
            std::string::npos);
  // A single file named 1000 shows that the abandoned first series wrote no report and used up no
  // number.
  ASSERT_EQ(FileNames(work.path()), std::vector<std::string>{"1000"});
  const std::string report = ReadFile(work.path() / "1000");
  CheckReport(report, "1000", 20000);
  EXPECT_NE(report.find("\r\n fitness    22  12  11  = 100.0  107.0  109.0\r\n"),
            std::string::npos);
}

TEST_F(Program, TheEndOfInputAtAPromptEndsWithoutAReport) {
  // The inputs run out at the sites, the deviations, the delay and the preview in turn. They can
  // share one directory because none may leave a file.
  for (const char* input : {"", "201\n", "201\n\n", "201\n\n0\n"}) {
    SCOPED_TRACE('"' + std::string(input) + '"');
    const ProgramRun run = RunProgram(work.path(), input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(FileNames(work.path()).empty());
  }
}

TEST_F(Program, TheReportTakesTheFirstFreeNumberAndLeavesOthersAlone) {
  struct Case {
    std::vector<std::string> taken;
    std::string name;
  };
  // The first case needs the number after an unbroken run, the second the gap at 1001.
  const Case cases[] = {{{"1000", "1001"}, "1002"}, {{"1000", "1002"}, "1001"}};
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.taken) WriteFile(dir.path() / name, "kept " + name);
    // One of them cannot be read (by anyone but root).
    fs::permissions(dir.path() / c.taken[1], fs::perms::none);
    const ProgramRun run = RunProgram(dir.path(), "201\n\n0\n\n\n");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& name : c.taken) {
      // Read permission has to come back before the contents can be compared.
      fs::permissions(dir.path() / name, fs::perms::owner_read, fs::perm_options::add);
      EXPECT_EQ(ReadFile(dir.path() / name), "kept " + name);
    }
    CheckReport(ReadFile(dir.path() / c.name), c.name, 20000);
    EXPECT_EQ(FileNames(dir.path()).size(), c.taken.size() + 1);
  }
}

TEST_F(Program, AReportThatCannotBeWrittenIsSaid) {
  // The working directory is gone by the time the report is due: nothing can be created.
  Options opt;
  opt.remove_workdir = true;
  const ProgramRun run = RunProgram(work.path(), "201\n\n0\n\n\n", opt);
  // A failed report does not change the exit status; the message goes to standard error and to the
  // transcript.
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string line =
      " The analysis file 1000 could not be written: No such file or directory.";
  EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(line + "\n      Type return to quit.  "), std::string::npos) << run.out;
}

TEST_F(Program, AFileSizeLimitFailsTheReportAsAWriteAndLeavesNoPart) {
  // Room for the few lines of standard error, not for the report.
  Options opt;
  opt.file_size_limit = 512;
  const ProgramRun run = RunProgram(work.path(), "201\n\n0\n\n\n", opt);
  // On POSIX systems, writing past the limit raises SIGXFSZ, which by default ends the process.
  // Status 0 shows that the program lives on to report the error.
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string line = " The analysis file 1000 could not be written: File too large.";
  EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(line + "\n      Type return to quit.  "), std::string::npos) << run.out;
  EXPECT_EQ(FileNames(work.path()), std::vector<std::string>{});
  // The next run takes 1000: nothing was left that counts as taken.
  const ProgramRun again = RunProgram(work.path(), "201\n\n0\n\n\n");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(FileNames(work.path()), std::vector<std::string>{"1000"});
  CheckReport(ReadFile(work.path() / "1000"), "1000", 20000);
}

TEST_F(Program, AClosedInputIsTheEndOfInput) {
  Options opt;
  // Reading a closed descriptor gives an error, not a count of zero bytes, and the dialogue must
  // treat both alike.
  opt.closed = 0;
  const ProgramRun run = RunProgram(work.path(), "", opt);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(FileNames(work.path()).empty());
  // The dialogue ends at its first prompt, as at the end of input.
  EXPECT_EQ(Count(run.out, "Number of nesting sites (default: 200) = "), 1) << run.out;
  EXPECT_EQ(run.out.find("Fitness deviations"), std::string::npos) << run.out;
}

TEST_F(Program, AClosedOutputOrErrorChangesNothingElse) {
  for (const int fd : {1, 2}) {
    SCOPED_TRACE(fd);
    // A directory per pass, since a second run in the same one would find 1000 taken.
    TempDir dir;
    Options opt;
    opt.closed = fd;
    const ProgramRun run = RunProgram(dir.path(), "201\n\n0\n\n\n", opt);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(FileNames(dir.path()), std::vector<std::string>{"1000"});
    CheckReport(ReadFile(dir.path() / "1000"), "1000", 20000);
    // With descriptor 1 closed there is no transcript to look at, so only the other pass checks
    // it.
    if (fd == 2) {
      EXPECT_NE(run.out.find("      Type return to quit.  "), std::string::npos);
    }
  }
}

TEST_F(Program, ALostOutputIsSaidAndFailsTheRun) {
  Options opt;
  // On Linux, writes to /dev/full fail as if the disk were full. Unlike a closed output, which
  // leaves the status at 0, this must end in status 1.
  opt.output = "/dev/full";
  const ProgramRun run = RunProgram(work.path(), "201\n\n0\n\n\n", opt);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kirveth: cannot write the transcript to standard output\n"),
            std::string::npos)
      << run.err;
  // The series itself went on to its end.
  EXPECT_EQ(FileNames(work.path()), std::vector<std::string>{"1000"});
}

}  // namespace
}  // namespace e2e
