// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures as a reader sees them: markers where the data put them, one line per theory,
// the axes, the colours; the SVG well formed.
#include "pictures/plot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/child_process.h"
#include "common/svg_paths.h"
#include "common/temp_dir.h"

namespace kirveth::pictures {
namespace {

using child::ReadFile;

// A sweep of five points, one without ended runs, and three theories: a straight line, a
// dashed curve and a dotted one with a gap.
SweepPicture Sample() {
  SweepPicture p;
  p.title = "A title";
  p.subtitle = "fixed parameters";
  p.footnote = "seeds 1 to 10";
  p.x_label = "s";
  p.y_label = "proportion";
  p.points_label = "simulated";
  const double xs[] = {0.0, 0.01, 0.02, 0.04, 0.08};
  const double ps[] = {0.001, 0.02, 0.04, 0.075, 0.15};
  for (int k = 0; k < 5; ++k) {
    SweepPoint pt;
    pt.x = xs[k];
    if (k != 1) pt.proportion = ps[k];
    pt.low = ps[k] * 0.9;
    pt.high = ps[k] * 1.1;
    p.points.push_back(pt);
  }
  Curve line{"line", {}, {}, kBlue, Dash::Solid};
  Curve dashed{"dashed", {}, {}, kBluishGreen, Dash::Dashed};
  Curve dotted{"dotted", {}, {}, kReddishPurple, Dash::Dotted};
  for (int i = 0; i <= 200; ++i) {
    const double x = -0.01 + 0.1 * i / 200;
    line.xs.push_back(x), line.ys.push_back(std::max(0.0, 1.9 * x));
    dashed.xs.push_back(x), dashed.ys.push_back(std::max(0.0, 1.8 * x + 0.002));
    dotted.xs.push_back(x), dotted.ys.push_back(x > 0 ? 2 * x : NAN);
  }
  p.curves = {line, dashed, dotted};
  return p;
}

std::string WriteTo(const std::string& path, Format format, const auto& picture) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const std::optional<std::string> error = Write(picture, format, f);
  std::fclose(f);
  return error.value_or("");
}

using svg::Near;

TEST(SweepPicture, SvgHoldsOneMarkerPerPointAndOneLinePerTheory) {
  TempDir dir;
  const SweepPicture picture = Sample();
  ASSERT_EQ(WriteTo(dir / "p.svg", Format::Svg, picture), "");
  const child::Finished lint = child::Run({"/usr/bin/xmllint", "--noout", dir / "p.svg"});
  EXPECT_EQ(lint.code, 0) << lint.err;

  const Frame f = LayOut(picture);
  const std::vector<svg::Path> paths = svg::Paths(ReadFile(dir / "p.svg"));
  // Markers: filled in the points' colour; inside the frame, one per point that has a value,
  // centred on it (a circle's path starts at its rightmost point); one more in the legend.
  std::vector<std::pair<double, double>> centres;
  int legend = 0;
  for (const svg::Path& p : paths)
    if (p.fill && Near(*p.fill, kPointColour)) {
      ASSERT_FALSE(p.points.empty());
      const double x = p.points[0].first - kMarkerRadius, y = p.points[0].second;
      if (y < f.top)
        ++legend;
      else
        centres.push_back({x, y});
    }
  EXPECT_EQ(legend, 1);
  std::vector<std::pair<double, double>> want;
  for (const SweepPoint& pt : picture.points)
    if (pt.proportion) want.push_back({f.X(pt.x), f.Y(*pt.proportion)});
  ASSERT_EQ(centres.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(centres[k].first, want[k].first, 0.01) << k;
    EXPECT_NEAR(centres[k].second, want[k].second, 0.01) << k;
    EXPECT_GE(centres[k].first, f.left);
    EXPECT_LE(centres[k].first, f.right);
  }
  // The axes map the data in order: larger x to the right, larger proportions higher.
  EXPECT_LT(f.X(0.0), f.X(0.08));
  EXPECT_GT(f.Y(0.0), f.Y(0.15));

  // Each theory: one long line in the frame, one short sample in the legend.
  for (const Curve& c : picture.curves) {
    int lines = 0, samples = 0;
    for (const svg::Path& p : paths)
      if (p.stroke && !p.fill && Near(*p.stroke, c.colour)) {
        if (p.points[0].second < f.top)
          samples += p.points.size() == 2;
        else
          lines += p.points.size() > 10;
      }
    EXPECT_EQ(lines, 1) << c.label;
    EXPECT_EQ(samples, 1) << c.label;
  }
}

// A theory without a value anywhere in the picture is neither drawn nor named in the legend:
// the legend names only what the picture shows.
TEST(SweepPicture, LegendNamesOnlyWhatIsDrawn) {
  TempDir dir;
  SweepPicture picture = Sample();
  Curve none{"nowhere", {0, 0.05}, {NAN, NAN}, kOrange, Dash::Solid};
  picture.curves.push_back(none);
  ASSERT_EQ(WriteTo(dir / "p.svg", Format::Svg, picture), "");
  for (const svg::Path& p : svg::Paths(ReadFile(dir / "p.svg")))
    EXPECT_FALSE(p.stroke && Near(*p.stroke, kOrange)) << "a sample or a line of no values";
  EXPECT_EQ(LayOut(picture).top, LayOut(Sample()).top) << "no legend row for it either";
}

// The pixels of a PNG as 0xRRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned> rgb;
  unsigned at(double x_pt, double y_pt) const {
    const int x = static_cast<int>(std::lround(x_pt * kPngScale)),
              y = static_cast<int>(std::lround(y_pt * kPngScale));
    return rgb[static_cast<std::size_t>(y) * width + x];
  }
};

Pixels ReadPng(const std::string& path) {
  Pixels p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        unsigned v = 0;
        std::memcpy(&v, data + y * stride + 4 * x, 4);
        p.rgb.push_back(v & 0xFFFFFFu);
      }
  }
  cairo_surface_destroy(s);
  return p;
}

bool Looks(unsigned pixel, const Colour& c, int tolerance = 12) {
  const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
  return std::abs(r - static_cast<int>(std::lround(c.r * 255))) <= tolerance &&
         std::abs(g - static_cast<int>(std::lround(c.g * 255))) <= tolerance &&
         std::abs(b - static_cast<int>(std::lround(c.b * 255))) <= tolerance;
}

TEST(SweepPicture, PngHasItsSizeAxesAndMarkersWhereTheDataPutThem) {
  TempDir dir;
  const SweepPicture picture = Sample();
  ASSERT_EQ(WriteTo(dir / "p.png", Format::Png, picture), "");
  const Pixels png = ReadPng(dir / "p.png");
  ASSERT_EQ(png.width, static_cast<int>(picture.width * kPngScale));
  ASSERT_EQ(png.height, static_cast<int>(Height(picture) * kPngScale));
  EXPECT_EQ(Height(picture), picture.height) << "a short legend and footnote: the height asked";
  const Frame f = LayOut(picture);

  EXPECT_TRUE(Looks(png.at(0.5, 0.5), Colour{1, 1, 1})) << std::hex << png.at(0.5, 0.5);
  EXPECT_TRUE(Looks(png.at(f.left, (f.top + f.bottom) / 2), kBlack, 60)) << "the y axis";
  EXPECT_TRUE(Looks(png.at((f.left + f.right) / 2, f.bottom), kBlack, 60)) << "the x axis";
  for (const SweepPoint& pt : picture.points) {
    if (!pt.proportion) continue;
    // Beside the error bar and below the middle, where a short interval's caps cross the
    // marker: both are drawn over it.
    const double x = f.X(pt.x) + 1.5, y = f.Y(*pt.proportion) + 1.2;
    EXPECT_TRUE(Looks(png.at(x, y), kPointColour))
        << "marker at " << pt.x << ": " << std::hex << png.at(x, y);
  }
  // The point without a value has no marker.
  EXPECT_FALSE(Looks(png.at(f.X(0.01), f.Y(0.02)), kPointColour));
  // The solid line lies where its values are, in its colour, away from the others.
  const double x = 0.07;
  EXPECT_TRUE(Looks(png.at(f.X(x), f.Y(1.9 * x)), kBlue, 20))
      << std::hex << png.at(f.X(x), f.Y(1.9 * x));
}

// Bins of unequal width: each bar stands at its count divided by its width, so a wide bin
// with many runs may be lower than a narrow one with fewer.
TEST(HistogramPicture, BarsStandAtTheirCountPerUnitOfWidth) {
  HistogramPicture p;
  p.title = "run lengths";
  p.upper.bars = {{100, 110, 5}, {110, 130, 40}, {130, 135, 20}};  // 0.5, 2 and 4 a unit
  p.upper.mean = 116;
  p.upper.se = 1;
  p.upper.colour = kSkyBlue;
  p.lower.bars = {{1, 2, 30000}, {2, 3, 9000}, {3, 4, 0}, {4, 8, 3}};  // the last 0.75 a unit
  p.lower.log_y = true;
  p.lower.colour = kOrange;
  TempDir dir;
  ASSERT_EQ(WriteTo(dir / "h.png", Format::Png, p), "");
  ASSERT_EQ(WriteTo(dir / "h.svg", Format::Svg, p), "");
  EXPECT_EQ(child::Run({"/usr/bin/xmllint", "--noout", dir / "h.svg"}).code, 0);
  const Pixels png = ReadPng(dir / "h.png");
  ASSERT_EQ(png.width, static_cast<int>(p.width * kPngScale));
  const HistogramFrames f = LayOut(p);
  EXPECT_LT(f.upper.bottom, f.lower.top) << "the panels do not overlap";

  // Each bar reaches its density and no further: the most runs are in the lower bar.
  const struct { double x, density; } bars[] = {{105, 0.5}, {120, 40.0 / 20}, {132.5, 20.0 / 5}};
  for (const auto& b : bars) {
    const double x = f.upper.X(b.x), top = f.upper.Y(b.density);
    EXPECT_TRUE(Looks(png.at(x, top + 3), kSkyBlue))
        << b.x << ": " << std::hex << png.at(x, top + 3);
    EXPECT_FALSE(Looks(png.at(x, top - 3), kSkyBlue)) << b.x;
  }
  // On the log scale: an empty bin is no bar; 3 runs over 4 units stand below 1, and the
  // axis reaches down to show them.
  EXPECT_FALSE(Looks(png.at(f.lower.X(3.5), f.lower.bottom - 2), kOrange));
  EXPECT_TRUE(Looks(png.at(f.lower.X(6), f.lower.Y(0.75) + 2), kOrange));
  EXPECT_FALSE(Looks(png.at(f.lower.X(6), f.lower.Y(0.75) - 3), kOrange));
  EXPECT_TRUE(Looks(png.at(f.lower.X(1.5), f.lower.Y(30000) + 2), kOrange));
  EXPECT_TRUE(Looks(png.at(f.lower.left, (f.lower.top + f.lower.bottom) / 2), kBlack, 60));
}

// The fonts go back once every test has drawn, as kirveth-batch gives them back after its
// one picture.
class Fonts : public ::testing::Environment {
  void TearDown() override { ReleaseFonts(); }
};
const ::testing::Environment* const kFonts = ::testing::AddGlobalTestEnvironment(new Fonts);

TEST(Pictures, FormatFromTheName) {
  EXPECT_EQ(FormatOf("a.svg"), Format::Svg);
  EXPECT_EQ(FormatOf("dir.d/A.PNG"), Format::Png);
  EXPECT_EQ(FormatOf("x.pdf"), Format::Pdf);
  for (const char* bad : {"a.gif", "svg", "a.svg/b", "a.", ""}) EXPECT_FALSE(FormatOf(bad)) << bad;
}

// However long the footnote or the legend, the frame leaves room below it for the tick labels
// and the axis label above the footnote's lines (at 10 points a line of at least 10 points'
// height), and keeps a height to read: the picture grows.
TEST(SweepPicture, ALongFootnoteOrLegendMakesThePictureTaller) {
  SweepPicture picture = Sample();
  const Frame before = LayOut(picture);
  std::string words;
  for (int k = 0; k < 120; ++k) words += "footnote ";
  picture.footnote = words;  // about ten lines at the default width
  for (int k = 0; k < 8; ++k) picture.curves.push_back(picture.curves[0]);  // 12 legend rows
  const Frame f = LayOut(picture);
  EXPECT_GT(Height(picture), picture.height);
  EXPECT_LE(f.bottom + 35, Height(picture) - 6 - 9 * 10);
  EXPECT_GE(f.bottom - f.top, std::min(180.0, before.bottom - before.top));
}

// Every axis gets a few ticks with short labels, in order and told apart, whatever its range:
// selection coefficients up to 10^298, points an ulp apart (the tick loop stepped by 1 from
// 10^16 and never ended), steps of 10^-16 (labelled 0.000000000 each), site counts to 10^9.
TEST(Axes, FewTicksWithShortLabelsAtAnyRange) {
  struct Case {
    const char* what;
    std::vector<double> xs;         // the points of a linear sweep
    std::vector<std::string> some;  // labels that must be among the ticks
  };
  const Case cases[] = {
      {"s from 0.02 to 10^298", {0.02, 1e298}, {"0", "5.0 \u00d7 10<sup>297</sup>"}},
      {"two points an ulp apart near 10^298", {1e298, std::nextafter(1e298, 2e298)}, {}},
      {"two points an ulp apart near 1", {1.0, std::nextafter(1.0, 2.0)}, {}},
      {"s of 10^-16 and 2 x 10^-16", {1e-16, 2e-16}, {"1.25 \u00d7 10<sup>\u221216</sup>"}},
      {"negative s down to -1", {-1, -0.5}, {"\u22121.0", "\u22120.6"}},
      {"proportions", {0, 0.1}, {"0.000", "0.050", "0.100"}},
      {"site counts to a billion", {1, 1073741823}, {"0", "1,000,000,000"}},
      {"site counts a billion and one apart", {1073741822, 1073741823}, {}},
      {"s up to the largest double", {-1, 1.7e308}, {}},
  };
  for (const Case& c : cases) {
    SweepPicture p = Sample();
    p.points.clear();
    p.curves.clear();
    for (const double x : c.xs) p.points.push_back({x, 0.5, 0.4, 0.6});
    const Frame f = LayOut(p);
    EXPECT_TRUE(std::isfinite(f.x.low) && std::isfinite(f.x.high) && f.x.low < f.x.high) << c.what;
    const std::vector<Tick> ticks = Ticks(f.x);
    if (c.xs[1] < 1e308) {
      EXPECT_GE(ticks.size(), 2u) << c.what;
    }
    EXPECT_LE(ticks.size(), 20u) << c.what;
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      EXPECT_LE(ticks[k].label.size(), 32u) << c.what << ": " << ticks[k].label;
      EXPECT_GE(ticks[k].value, f.x.low) << c.what;
      EXPECT_LE(ticks[k].value, f.x.high) << c.what;
      if (k > 0) {
        EXPECT_GT(ticks[k].value, ticks[k - 1].value) << c.what;
        EXPECT_NE(ticks[k].label, ticks[k - 1].label) << c.what;
      }
    }
    for (const std::string& label : c.some)
      EXPECT_TRUE(
          std::any_of(ticks.begin(), ticks.end(), [&](const Tick& t) { return t.label == label; }))
          << c.what << ": no tick " << label;
  }
  // Log axes from the run-length histograms' bins to the sites' longest reach; none for an
  // axis through 0.
  for (const Axis& a : {Axis{1, 1e10, true}, Axis{0.8, 12.5, true}, Axis{1e-300, 1e300, true}}) {
    const std::vector<Tick> ticks = Ticks(a);
    EXPECT_GE(ticks.size(), 2u) << a.low;
    EXPECT_LE(ticks.size(), 601u) << a.low;
  }
  EXPECT_TRUE(Ticks(Axis{0, 10, true}).empty());
  EXPECT_TRUE(Ticks(Axis{1, 1, false}).empty());
}

}  // namespace
}  // namespace kirveth::pictures
