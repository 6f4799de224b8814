// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an analysis file as the program wrote it: its lines, and the counts it reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace e2e {

// The lines of a report whose line ends are CR LF; `well_formed` is false when a lone CR or
// LF occurs or the file ends with a line end.
struct ReportLines {
  std::vector<std::string> lines;
  bool well_formed = true;
};

inline ReportLines SplitCrLf(const std::string& bytes) {
  ReportLines r;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      r.lines.push_back(line);
      line.clear();
      ++i;
    } else if (bytes[i] == '\r' || bytes[i] == '\n') {
      r.well_formed = false;
      line += bytes[i];
    } else {
      line += bytes[i];
    }
  }
  if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0) r.well_formed = false;
  r.lines.push_back(line);
  return r;
}

// The counts that a report gives, read back from its text.
struct ReportCounts {
  long takeovers = -1, dieouts = -1, slow = -1;
  long in_progress = -1, crashes = -1;
  long runs = -1, generations = -1;
  bool slow_means = false;  // the line of slow-dieout means is there
};

inline ReportCounts ReadCounts(const std::vector<std::string>& lines) {
  ReportCounts c;
  for (const std::string& l : lines) {
    std::sscanf(l.c_str(),
                " numbers of A1 takeovers, dieouts, and slow [> 200] dieouts =  %ld  %ld  %ld",
                &c.takeovers, &c.dieouts, &c.slow);
    std::sscanf(l.c_str(), " numbers of runs in progress and crashes= %ld  %ld", &c.in_progress,
                &c.crashes);
    std::sscanf(l.c_str(), " total numbers of runs and generations  =  %ld  %ld", &c.runs,
                &c.generations);
    if (l.rfind(" mean numbers of  11  12  1  = ", 0) == 0) c.slow_means = true;
  }
  return c;
}

// Checks what holds for every report of a finished series with budget `max`: its form, the
// fixed lines, the lines that the guards leave, and the identities of the counts.
inline ReportCounts CheckReport(const std::string& bytes, const std::string& name, long max) {
  const ReportLines r = SplitCrLf(bytes);
  EXPECT_TRUE(r.well_formed) << "line ends other than CR LF, or a final line end";
  EXPECT_EQ(bytes.back(), 'k');
  const std::vector<std::string>& l = r.lines;
  const ReportCounts c = ReadCounts(l);
  if (l.size() < 30) {
    ADD_FAILURE() << "a report of " << l.size() << " lines";
    return c;
  }
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "      Evolution Simulation Analysis      (Vardell)");
  for (int i : {2, 3, 4, 6, 8}) EXPECT_EQ(l[i], "") << "line " << i + 1;
  int month = 0, day = 0, year = 0, hour = -1, minute = -1, second = -1;
  char tail[80] = {};
  EXPECT_EQ(std::sscanf(l[5].c_str(), " date = %d/%d/%d    time = %d:%d:%d%79[^\n]", &month, &day,
                        &year, &hour, &minute, &second, tail),
            7)
      << l[5];
  EXPECT_EQ(std::string(tail), "    program = HOLDWEN.EXE    this file = " + name);
  EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 2000);
  const std::string time = l[5].substr(l[5].find("time = ") + 7, 8);  // two digits each
  for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
  EXPECT_NE(l[7].find("   maximum number of generations  =  " + std::to_string(max)),
            std::string::npos);
  EXPECT_EQ(l[9].rfind(" number of nesting sites  =  ", 0), 0u);
  EXPECT_EQ(l[11], " viability  22  12  11  =  1.00  1.00  1.00");

  // Each guard that fails takes its line and the empty line after it away.
  const long ended = c.takeovers + c.dieouts;
  const int missing = (ended > 0 ? 0 : 1) + (c.slow_means ? 0 : 1) + (c.takeovers > 0 ? 0 : 1) +
                      (c.takeovers > 1 ? 0 : 1);
  EXPECT_EQ(l.size(), 42u - 2u * missing);
  EXPECT_EQ(c.slow_means, c.slow > 0);  // a slow dieout lasts more than 200 generations
  // The males' line is followed by three empty lines, every later item by one.
  for (std::size_t i = 22; i + 1 < l.size(); i += i < 24 ? 1 : 2)
    EXPECT_EQ(l[i], "") << "line " << i + 1;
  int minutes_whole = -1, minutes_part = -1;
  long rate = -1;
  EXPECT_EQ(
      std::sscanf(l.back().c_str(),
                  " total time in minutes  = %d.%2d      rate in organisms per second  =  %ldk",
                  &minutes_whole, &minutes_part, &rate),
      3)
      << l.back();

  // The identities of a finished series.
  EXPECT_EQ(c.runs, c.takeovers + c.dieouts + c.crashes + c.in_progress);
  EXPECT_LE(c.slow, c.dieouts);
  EXPECT_TRUE(c.in_progress == 0 || c.in_progress == 1);
  EXPECT_EQ(c.generations, max);
  return c;
}

}  // namespace e2e
