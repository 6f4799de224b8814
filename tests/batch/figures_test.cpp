// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures that kirveth-batch draws from its results, in a build that draws them: in the
// format that the file's name asks for, and read back from the SVG and set beside the JSON
// document of the same run, every marker, interval, theory line and bar where the numbers
// put it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "batch/figures.h"
#include "batch_command.h"
#include "common/svg_paths.h"

namespace kirveth {
namespace {

using nlohmann::json;
namespace pic = pictures;
using cmd::Finished;
using cmd::RunCommand;
using cmd::Slurp;
using cmd::TempDir;
using Points = std::vector<std::pair<double, double>>;

// The run's JSON document and the paths of its picture.
struct Drawn {
  json doc;
  std::vector<svg::Path> paths;
};

Drawn Draw(std::vector<std::string> args, const TempDir& dir) {
  Drawn d;
  std::vector<std::string> with_json = args;
  with_json.push_back("--json");
  const Finished run = Batch(with_json);
  EXPECT_EQ(run.code, 0) << run.err;
  if (run.code == 0) d.doc = json::parse(run.out);
  args.insert(args.end(), {"--plot", dir / "p.svg"});
  const Finished plot = Batch(args);
  EXPECT_EQ(plot.code, 0) << plot.err;
  d.paths = svg::Paths(Slurp(dir / "p.svg"));
  return d;
}

// The plotting rectangles, from the axis lines: down the left side, then along the bottom.
struct Box {
  double left, top, right, bottom;
};
std::vector<Box> Frames(const std::vector<svg::Path>& paths) {
  std::vector<Box> boxes;
  for (const svg::Path& p : paths)
    if (p.stroke && !p.fill && svg::Near(*p.stroke, pic::kBlack) && p.points.size() == 3 &&
        p.points[0].first == p.points[1].first && p.points[1].second == p.points[2].second &&
        p.points[0].second < p.points[1].second && p.points[2].first > p.points[1].first)
      boxes.push_back(
          {p.points[0].first, p.points[0].second, p.points[2].first, p.points[1].second});
  return boxes;
}

// A straight map from the data to the page, fitted through two of its points.
struct Map {
  double at0 = 0, slope = 0;
  double operator()(double v) const { return at0 + slope * v; }
};
Map Through(double v0, double page0, double v1, double page1) {
  const double slope = (page1 - page0) / (v1 - v0);
  return {page0 - slope * v0, slope};
}

// The y of a drawn polyline at x, between its samples.
std::optional<double> YAt(const Points& line, double x) {
  for (std::size_t i = 1; i < line.size(); ++i) {
    const auto [x0, y0] = line[i - 1];
    const auto [x1, y1] = line[i];
    if (x0 <= x && x <= x1 && x1 > x0) return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
  }
  return std::nullopt;
}

// A sweep over deviation pairs (x: s) and one over site counts (x: the site count, on a log
// axis); the spacing is uneven, so that a wrong map or a wrong quantity on the axis shows.
TEST(Figures, SweepPictureDrawsTheResultsAndTheTheories) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool over_sites;
  };
  const Case cases[] = {
      {"deviations", {"--sites", "100", "--deviations", "0,0", "1,2", "2,4", "8,16"}, false},
      {"sites", {"--sites", "20", "40", "160", "320", "--deviations", "4,8"}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"--seed", "5", "--generations", "20000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Drawn d = Draw(args, dir);
    const json& points = d.doc["points"];
    ASSERT_EQ(points.size(), 4u) << c.name;
    const std::vector<Box> frames = Frames(d.paths);
    ASSERT_EQ(frames.size(), 1u) << c.name;
    const Box f = frames[0];

    // The quantity on the x axis, and the markers: one in the legend above the frame, one at
    // each point.
    auto quantity = [&](const json& p) {
      return c.over_sites ? std::log(p["parameters"]["sites"].get<double>())
                          : p["theory"]["s"].get<double>();
    };
    Points markers;
    int legend = 0;
    for (const svg::Path& p : d.paths)
      if (p.fill && svg::Near(*p.fill, pic::kPointColour)) {
        const double x = p.points[0].first - pic::kMarkerRadius, y = p.points[0].second;
        if (y < f.top)
          ++legend;
        else
          markers.push_back({x, y});
      }
    EXPECT_EQ(legend, 1) << c.name;
    ASSERT_EQ(markers.size(), points.size()) << c.name;

    // The first and the last marker fix the maps; every other point must follow them. The
    // y axis starts at 0 on the frame's bottom.
    const Map X =
        Through(quantity(points[0]), markers[0].first, quantity(points[3]), markers[3].first);
    const double top = points[3]["ensemble"]["takeover_proportion"].get<double>();
    const Map Y = Through(0, f.bottom, top, markers[3].second);
    for (std::size_t k = 0; k < points.size(); ++k) {
      const json& e = points[k]["ensemble"];
      EXPECT_NEAR(markers[k].first, X(quantity(points[k])), 0.01) << c.name << " point " << k;
      EXPECT_NEAR(markers[k].second, Y(e["takeover_proportion"].get<double>()), 0.01)
          << c.name << " point " << k;
      EXPECT_GT(markers[k].first, f.left);
      EXPECT_LT(markers[k].first, f.right);
      // Its interval: a black bar at the marker from the lower to the upper end.
      int bars = 0;
      for (const svg::Path& p : d.paths)
        if (p.stroke && !p.fill && svg::Near(*p.stroke, pic::kBlack) && p.points.size() == 6 &&
            std::fabs(p.points[0].first - markers[k].first) < 0.01) {
          ++bars;
          EXPECT_NEAR(p.points[0].second, Y(e["wilson95"][0].get<double>()), 0.01) << c.name;
          EXPECT_NEAR(p.points[1].second, Y(e["wilson95"][1].get<double>()), 0.01) << c.name;
        }
      EXPECT_EQ(bars, 1) << c.name << " point " << k;
    }

    // Each theory is one line in the frame (its sample in the legend is above it) through its
    // values at the points, where it has one.
    // Haldane's 2s only for 0 < s <= 0.05, at two of the deviations' points.
    const struct {
      pic::Colour colour;
      std::vector<const char*> key;
      int least;
    } theories[] = {{pic::kBlue, {"branching", "takeover"}, 3},
                    {pic::kBluishGreen, {"kimura_u"}, 3},
                    {pic::kReddishPurple, {"haldane_2s"}, c.over_sites ? 3 : 2}};
    for (const auto& t : theories) {
      std::vector<const Points*> lines;
      for (const svg::Path& p : d.paths)
        if (p.stroke && !p.fill && svg::Near(*p.stroke, t.colour) && p.points[0].second >= f.top)
          lines.push_back(&p.points);
      ASSERT_EQ(lines.size(), 1u) << c.name << ": " << t.key[0];
      int checked = 0;
      for (std::size_t k = 0; k < points.size(); ++k) {
        json value = points[k]["theory"];
        for (const char* part : t.key) value = value[part];
        if (value.is_null()) continue;
        const std::optional<double> y = YAt(*lines[0], markers[k].first);
        ASSERT_TRUE(y) << c.name << ": " << t.key[0] << " has no line at point " << k;
        EXPECT_NEAR(*y, Y(value.get<double>()), 0.3) << c.name << ": " << t.key[0] << " " << k;
        ++checked;
      }
      EXPECT_GE(checked, t.least) << c.name << ": " << t.key[0];
    }
  }
}

// Sites x deviations: each pair's markers in its own colour and shape (the first pair's
// circles in the point colour, the second's squares in blue), side by side at each site count
// in the order given, and joined by no line (that would lie on the theory's); the sites below
// 100 shaded.
TEST(Figures, GridSweepTellsThePairsApart) {
  TempDir dir;
  const Drawn d = Draw({"--seed", "5", "--generations", "20000", "--sites", "50", "200", "800",
                        "--deviations", "1,2", "4,8"},
                       dir);
  ASSERT_EQ(d.doc["points"].size(), 6u);
  const std::vector<Box> frames = Frames(d.paths);
  ASSERT_EQ(frames.size(), 1u);
  const Box f = frames[0];
  std::vector<double> xs[2];
  std::vector<std::pair<double, double>> centres[2];
  const struct {
    pic::Colour colour;
    bool curved;  // a circle is made of curves, a square of its corners and the way back
  } pairs[] = {{pic::kVermillion, true}, {pic::kBlue, false}};
  for (int k = 0; k < 2; ++k) {
    for (const svg::Path& p : d.paths)
      if (p.fill && svg::Near(*p.fill, pairs[k].colour) && p.points[0].second >= f.top) {
        EXPECT_EQ(p.points.size() > 5, pairs[k].curved) << "pair " << k;
        xs[k].push_back(p.points[0].first);
        const double r = pic::kMarkerRadius;
        centres[k].push_back(
            pairs[k].curved ? std::pair{p.points[0].first - r, p.points[0].second}
                            : std::pair{p.points[0].first + 0.9 * r, p.points[0].second + 0.9 * r});
      }
    ASSERT_EQ(xs[k].size(), 3u) << "markers of one pair";
    EXPECT_LT(xs[k][0], xs[k][1]);
    EXPECT_LT(xs[k][1], xs[k][2]);
    // No line in the pair's colour has a corner at two of its markers' centres.
    for (const svg::Path& p : d.paths) {
      if (!p.stroke || p.fill || !svg::Near(*p.stroke, pairs[k].colour)) continue;
      int through = 0;
      for (const std::pair<double, double>& centre : centres[k])
        through += std::any_of(p.points.begin(), p.points.end(), [&](const auto& point) {
          return std::fabs(point.first - centre.first) < 0.05 &&
                 std::fabs(point.second - centre.second) < 0.05;
        });
      EXPECT_LT(through, 2) << "a line joining the markers of pair " << k;
    }
  }
  // At each site count the first pair stands left of the second (a square's first corner is
  // left of its middle by the marker's size, a circle's path starts right of it).
  for (int i = 0; i < 3; ++i) EXPECT_LT(xs[0][i] - pic::kMarkerRadius, xs[1][i] + 3.2) << i;
  // The shade from the frame's left to 100 sites, on the log axis that the first pair's
  // markers (moved left of their place by the same amount) fix.
  const double nudge = xs[0][1] - pic::kMarkerRadius;
  const Map X = Through(std::log(200.0), nudge, std::log(800.0), xs[0][2] - pic::kMarkerRadius);
  int shades = 0;
  for (const svg::Path& p : d.paths)
    if (p.fill && svg::Near(*p.fill, pic::kShadeColour) && p.points[0].second >= f.top - 3) {
      ++shades;
      double right = 0;
      for (const auto& [x, y] : p.points) right = std::max(right, x);
      // The first pair's markers stand 5.5 points left of their site counts.
      EXPECT_NEAR(right, X(std::log(100.0)) + 5.5, 0.5);
    }
  EXPECT_EQ(shades, 1);
}

// Residuals: at each point a mark of the branching process's colour, as many standard errors
// from 0 as the simulated proportion lies from the branching value; the marks' heights follow
// (p - u) / sqrt(u (1 - u) / n) computed here from the JSON document.
TEST(Figures, ResidualsMarkSimulatedMinusTheoryInStandardErrors) {
  TempDir dir;
  const std::vector<std::string> args = {"--seed",  "5",  "--generations", "200000",
                                         "--sites", "50", "100",           "200"};
  Drawn d = Draw(args, dir);
  std::vector<std::string> residuals = args;
  residuals.insert(residuals.end(), {"--residuals", "--plot", dir / "r.svg"});
  const Finished plot = Batch(residuals);
  ASSERT_EQ(plot.code, 0) << plot.err;
  d.paths = svg::Paths(Slurp(dir / "r.svg"));
  const json& points = d.doc["points"];
  ASSERT_EQ(points.size(), 3u);
  const std::vector<Box> frames = Frames(d.paths);
  ASSERT_EQ(frames.size(), 1u);
  // The branching process's marks are open circles in its colour (a circle's path starts at
  // its rightmost point, level with its centre).
  std::vector<std::pair<double, double>> marks;  // x, y on the page
  for (const svg::Path& p : d.paths)
    if (p.stroke && !p.fill && svg::Near(*p.stroke, pic::kBlue) &&
        p.points[0].second >= frames[0].top) {
      // One path of three circles, each of as many points.
      ASSERT_EQ(p.points.size() % 3, 0u);
      for (std::size_t i = 0; i < p.points.size(); i += p.points.size() / 3)
        marks.push_back(p.points[i]);
    }
  ASSERT_EQ(marks.size(), 3u);
  std::sort(marks.begin(), marks.end());
  std::vector<double> z;
  for (const json& pt : points) {
    const json& e = pt["ensemble"];
    const double u = pt["theory"]["predictions"]["branching"]["value"].get<double>();
    const double n = e["ended_runs"].get<double>();
    z.push_back((e["takeover_proportion"].get<double>() - u) / std::sqrt(u * (1 - u) / n));
  }
  // A straight map from z to the page through the first and the last mark.
  const Map Y = Through(z[0], marks[0].second, z[2], marks[2].second);
  EXPECT_LT(Y.slope, 0) << "up is more";
  EXPECT_NEAR(marks[1].second, Y(z[1]), 0.05);
}

// One point: in each panel a bar for every bin with runs, spanning its bin on the log axis
// and standing at its runs per generation; the mean's line where the mean is, and the mean of
// theory's where it compares (at 8,16 the branching process's time to a loss; the diffusion
// gives no takeover time for s11 = 0.16).
TEST(Figures, HistogramPictureDrawsEveryBinAtItsRunsPerGeneration) {
  TempDir dir;
  const Drawn d = Draw(
      {"--seed", "5", "--generations", "20000", "--sites", "100", "--deviations", "8,16"}, dir);
  const json& lengths = d.doc["ensemble"]["run_lengths"];
  const std::vector<double> starts = lengths["bin_starts"].get<std::vector<double>>();
  const std::vector<Box> frames = Frames(d.paths);
  ASSERT_EQ(frames.size(), 2u);

  const struct {
    const char* kind;
    pic::Colour colour;
    bool log_y;
    const char* mean;
    const char* theory;
    int theory_lines;
  } panels[] = {{"takeovers", pic::kSkyBlue, false, "mean_takeover_time", "takeover", 0},
                {"dieouts", pic::kOrange, true, "mean_dieout_time", "dieout", 1}};
  for (std::size_t panel = 0; panel < 2; ++panel) {
    const auto& want = panels[panel];
    const Box f = frames[panel];
    std::vector<std::size_t> bins;  // the bins with runs, and the bars drawn for them
    const std::vector<double> counts = lengths[want.kind].get<std::vector<double>>();
    for (std::size_t b = 0; b < counts.size(); ++b)
      if (counts[b] > 0) bins.push_back(b);
    std::vector<Box> bars;
    for (const svg::Path& p : d.paths)
      // Cairo writes a bar's fill and outline as one path or as two, as the geometry falls.
      if (p.fill && svg::Near(*p.fill, want.colour) && p.points.size() >= 4)
        bars.push_back(
            {p.points[0].first, p.points[0].second, p.points[1].first, p.points[2].second});
    ASSERT_GE(bins.size(), 3u) << want.kind;
    ASSERT_EQ(bars.size(), bins.size()) << want.kind;

    // Two bars fix the maps: x by the log of the generations, y by the runs per generation
    // (its log in the lower panel). The SVG holds coordinates to 1/256 of a point, so the maps
    // carry that much error; a bar one bin off is several points off.
    auto density = [&](std::size_t b) {
      const double v = counts[b] / (starts[b + 1] - starts[b]);
      return want.log_y ? std::log(v) : v;
    };
    const std::size_t first = bins.front(), last = bins.back();
    const Map X = Through(std::log(starts[first]), bars.front().left, std::log(starts[last + 1]),
                          bars.back().right);
    const Map Y = Through(density(first), bars.front().top, density(last), bars.back().top);
    for (std::size_t i = 0; i < bins.size(); ++i) {
      const std::size_t b = bins[i];
      EXPECT_NEAR(bars[i].left, X(std::log(starts[b])), 0.1) << want.kind << " bin " << b;
      EXPECT_NEAR(bars[i].right, X(std::log(starts[b + 1])), 0.1) << want.kind << " bin " << b;
      EXPECT_NEAR(bars[i].top, Y(density(b)), 0.1) << want.kind << " bin " << b;
      EXPECT_NEAR(bars[i].bottom, f.bottom, 0.01) << want.kind << " bin " << b;
    }
    if (!want.log_y) {
      EXPECT_NEAR(Y(0), f.bottom, 0.1) << "the linear axis starts at 0";
    }

    // The mean: a dashed black line from the top of the frame to its bottom.
    int means = 0;
    const double mean = d.doc["ensemble"][want.mean].get<double>();
    for (const svg::Path& p : d.paths)
      if (p.stroke && svg::Near(*p.stroke, pic::kBlack) && p.dashed && p.points.size() == 2 &&
          p.points[0].second == f.top && p.points[1].second == f.bottom) {
        ++means;
        EXPECT_NEAR(p.points[0].first, X(std::log(mean)), 0.1) << want.kind;
      }
    EXPECT_EQ(means, 1) << want.kind;
    // The mean of theory: a dotted line in the theory's colour across the frame.
    const json& theory = d.doc["theory"]["times"][want.theory];
    int theories = 0;
    for (const svg::Path& p : d.paths)
      if (p.stroke && svg::Near(*p.stroke, pic::kTheoryColour) && p.points.size() == 2 &&
          p.points[0].second == f.top && p.points[1].second == f.bottom) {
        ++theories;
        ASSERT_TRUE(theory["comparable"].get<bool>()) << want.kind;
        EXPECT_NEAR(p.points[0].first, X(std::log(theory["value"].get<double>())), 0.1)
            << want.kind;
      }
    EXPECT_EQ(theories, want.theory_lines) << want.kind;
  }
}

// A picture in each format, from a sweep and from one point; an SVG that xmllint reads.
TEST(Pictures, EachFormatFromTheFileName) {
  TempDir dir;
  for (const char* name : {"sweep.svg", "sweep.png", "sweep.pdf"}) {
    const Finished f = Batch({"--seed", "1", "--generations", "5000", "--deviations", "1,2", "4,8",
                              "--plot", dir / name});
    EXPECT_EQ(f.code, 0) << f.err;
  }
  const Finished one = Batch({"--seed", "1", "--generations", "20000", "--plot", dir / "one.svg"});
  EXPECT_EQ(one.code, 0) << one.err;
  for (const char* svg : {"sweep.svg", "one.svg"}) {
    const Finished lint = RunCommand({"/usr/bin/xmllint", "--noout", dir / svg});
    EXPECT_EQ(lint.code, 0) << svg << ": " << lint.err;
  }
  EXPECT_EQ(Slurp(dir / "sweep.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(Slurp(dir / "sweep.pdf").substr(0, 5), "%PDF-");
  // The histograms differ from the sweep's picture: a single point draws its run lengths.
  EXPECT_NE(Slurp(dir / "one.svg").size(), Slurp(dir / "sweep.svg").size());
}

// Two pairs with one s12 (4,4 and 4,2) stand apart, the first left of the second, each
// with its theory's mark moved with it; the footnote's command carries the run limit.
TEST(Figures, PairsThatShareTheirSelectionCoefficientStandApart) {
  TempDir dir;
  const Drawn d = Draw({"--seed", "5", "--generations", "200000", "--sites", "200", "--deviations",
                        "4,4", "4,2", "--run-limit", "200000"},
                       dir);
  const std::vector<Box> frames = Frames(d.paths);
  ASSERT_EQ(frames.size(), 1u);
  std::vector<double> xs;
  for (const svg::Path& p : d.paths)
    if (p.fill && svg::Near(*p.fill, pic::kPointColour) && p.points[0].second >= frames[0].top)
      xs.push_back(p.points[0].first - pic::kMarkerRadius);
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_GT(xs[1] - xs[0], 2 * pic::kMarkerRadius) << "markers that do not overlap";
  // Kimura's marks (a takeover chance at both: the balance of 4,2, left in 14,777
  // generations on average, well within the limit), one at each marker's x.
  std::vector<double> marks;
  for (const svg::Path& p : d.paths)
    if (p.stroke && !p.fill && svg::Near(*p.stroke, pic::kBluishGreen) &&
        p.points[0].second >= frames[0].top)
      for (std::size_t i = 0; i + 1 < p.points.size(); i += 2)
        marks.push_back((p.points[i].first + p.points[i + 1].first) / 2);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NEAR(marks[0], xs[0], 0.05);
  EXPECT_NEAR(marks[1], xs[1], 0.05);

  batch::RunPlan plan;
  plan.sites = {200};
  plan.deviations = {batch::Deviation{4, 2, "4", "2"}};
  plan.generations = 100000;
  plan.first_seed = 5;
  plan.run_limit = 5000;
  plan.random = RandomSource::Xoshiro;
  plan.engine = EngineChoice::Auto;
  EXPECT_EQ(batch::ReproductionCommand(plan),
            "kirveth-batch --seed 5 --series 1 --generations 100000 --sites 200 --deviations 4,2 "
            "--run-limit 5000 --random xoshiro --engine auto");
}

// On a log axis the proportions stand by their logarithms, and a point without a takeover
// (whose proportion has no logarithm) is its interval's bar alone, up to its top.
TEST(Figures, LogAxisShowsSmallChancesAndNoTakeoverAsABar) {
  TempDir dir;
  std::vector<std::string> args = {"--seed",  "5",      "--generations", "100000",
                                   "--sites", "200",    "--deviations",  "0,0",
                                   "2,4",     "-20,-40"};
  Drawn d = Draw(args, dir);
  args.insert(args.end(), {"--log-y", "--plot", dir / "log.svg"});
  const Finished plot = Batch(args);
  ASSERT_EQ(plot.code, 0) << plot.err;
  d.paths = svg::Paths(Slurp(dir / "log.svg"));
  const json& points = d.doc["points"];
  ASSERT_EQ(points[2]["ensemble"]["takeovers"], 0);
  const std::vector<Box> frames = Frames(d.paths);
  ASSERT_EQ(frames.size(), 1u);
  std::vector<std::pair<double, double>> markers;
  for (const svg::Path& p : d.paths)
    if (p.fill && svg::Near(*p.fill, pic::kPointColour) && p.points[0].second >= frames[0].top)
      markers.push_back({p.points[0].first - pic::kMarkerRadius, p.points[0].second});
  ASSERT_EQ(markers.size(), 2u) << "no marker for the point without a takeover";
  const double p0 = points[0]["ensemble"]["takeover_proportion"].get<double>(),
               p1 = points[1]["ensemble"]["takeover_proportion"].get<double>();
  const Map Y = Through(std::log(p0), markers[0].second, std::log(p1), markers[1].second);
  EXPECT_LT(Y.slope, 0);
  // The third point's bar: from the frame's bottom up to log(its interval's top), one cap.
  const double top = points[2]["ensemble"]["wilson95"][1].get<double>();
  int bars = 0;
  for (const svg::Path& p : d.paths)
    if (p.stroke && !p.fill && svg::Near(*p.stroke, pic::kBlack) && p.points.size() == 4 &&
        p.points[0].second > frames[0].top && p.points[0].first < markers[0].first - 20) {
      ++bars;
      EXPECT_NEAR(p.points[0].second, frames[0].bottom, 0.01);
      EXPECT_NEAR(p.points[1].second, Y(std::log(top)), 0.05);
    }
  EXPECT_EQ(bars, 1);
  EXPECT_EQ(Batch({"--deviations", "2,4", "--log-y", "--plot", dir / "one.svg"}).code, 2)
      << "a log axis for a sweep only";
}

}  // namespace
}  // namespace kirveth
