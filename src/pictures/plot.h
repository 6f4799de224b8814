// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of results, drawn with Cairo: a curve of proportions with error bars against one
// swept quantity, with theory lines; and a pair of histograms. Everything is laid out in
// points (1/72 inch); a PNG has kPngScale pixels per point.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kirveth::pictures {

enum class Format { Svg, Png, Pdf };
// From the name's extension (.svg, .png, .pdf, in any case).
std::optional<Format> FormatOf(std::string_view path);

inline constexpr double kPngScale = 2.0;

struct Colour {
  double r = 0, g = 0, b = 0;
};
// The Okabe-Ito colours, told apart by readers with any common colour-vision deficiency.
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kOrange{230 / 255.0, 159 / 255.0, 0};
inline constexpr Colour kSkyBlue{86 / 255.0, 180 / 255.0, 233 / 255.0};
inline constexpr Colour kBluishGreen{0, 158 / 255.0, 115 / 255.0};
inline constexpr Colour kBlue{0, 114 / 255.0, 178 / 255.0};
inline constexpr Colour kVermillion{213 / 255.0, 94 / 255.0, 0};
inline constexpr Colour kReddishPurple{204 / 255.0, 121 / 255.0, 167 / 255.0};

enum class Dash { Solid, Dashed, Dotted };

struct Axis {
  double low = 0, high = 1;
  bool log = false;
  // Where value v falls between `from` (at low) and `to` (at high).
  double Map(double v, double from, double to) const;
};

// A labelled mark on an axis. The label may hold <sup>...</sup>.
struct Tick {
  double value;
  std::string label;
};

// The ticks of an axis: a few, with labels of a few characters however large, small or
// narrow its range (none for an axis whose range is not a finite span).
std::vector<Tick> Ticks(const Axis& axis);

// The plotting rectangle of a panel and its axes.
struct Frame {
  double left = 0, top = 0, right = 0, bottom = 0;
  Axis x, y;
  double X(double v) const { return x.Map(v, left, right); }
  double Y(double v) const { return y.Map(v, bottom, top); }
};

// A marker's shape, so that markers differ by more than colour (and in grey print).
enum class Shape { Circle, Square, Triangle, Diamond, Down };

struct SweepPoint {
  double x = 0;
  std::optional<double> proportion;  // none: no run ended, nothing to draw
  double low = 0, high = 0;          // its interval
  bool valid = true;                 // false: an open marker
  bool repeats = false;              // its runs repeat: a grey marker
  int group = -1;                    // its group among SweepPicture::groups; -1: none
  double nudge = 0;                  // moved this far right on the page (points sharing an x)
  std::string label{};               // written beside the marker
};

// The points of one group are marked in its colour and shape.
struct PointGroup {
  std::string label;
  struct Colour colour;
  Shape shape = Shape::Circle;
};

// A theory as a function of the swept quantity, sampled; a NaN value leaves a gap.
struct Curve {
  std::string label;
  std::vector<double> xs, ys;
  Colour colour;
  Dash dash = Dash::Solid;
  // At each sample a mark instead of a line through them: a short level stroke, or with
  // `shape` a marker of that shape (open, in the colour); `nudges` moves sample i right by
  // nudges[i] on the page, as its point is moved.
  bool marks = false;
  std::optional<Shape> shape{};
  std::vector<double> nudges{};
};

// A stretch of the x axis shaded, with the legend's words for it.
struct Region {
  double low = 0, high = 0;
  std::string label;
};

struct SweepPicture {
  std::string title, subtitle, footnote;
  std::string x_label, y_label, points_label;  // points_label: the legend's words for the data
  bool log_x = false;
  bool log_y = false;  // the proportion on a log axis, for small chances
  std::vector<SweepPoint> points;
  std::vector<PointGroup> groups;  // empty: every point in kPointColour, a circle
  std::vector<Curve> curves;
  // Legend entries alone, not drawn in the frame: the colour or shape that marks stand for.
  std::vector<Curve> keys;
  std::optional<Region> shaded;
  std::optional<std::pair<double, double>> y_range;  // the y axis's ends; none: 0 to the data
  double width = 500, height = 370;
};

inline constexpr Colour kPointColour = kVermillion;       // the simulated values' markers
inline constexpr Colour kRepeatColour{0.62, 0.62, 0.62};  // markers of points whose runs repeat
inline constexpr Colour kShadeColour{0.90, 0.90, 0.90};   // a shaded region of the x axis
inline constexpr Colour kTheoryColour = kVermillion;      // a histogram's mean of theory
inline constexpr double kMarkerRadius = 3.5;
inline constexpr double kCapHalfWidth = 6;  // an error bar's caps reach beyond the marker

Frame LayOut(const SweepPicture& picture);
// The picture's height on the page: its `height`, or more where its legend and footnote would
// leave the plotting rectangle too short.
double Height(const SweepPicture& picture);

struct Bar {
  double low = 0, high = 0;  // the bin [low, high) on the x axis
  double count = 0;
  // The bar's height: its count per unit of the x axis, so that bins of unequal width compare
  // fairly (a bin twice as wide holds twice the count at the same height).
  double Density() const { return count / (high - low); }
};

// The y axis gives the bars' densities, not their counts.
struct HistogramPanel {
  std::string title, x_label, y_label;
  std::vector<Bar> bars;
  std::optional<double> mean, se;  // marked by a line and a band
  std::optional<double> theory;    // a mean of theory, marked by a line of its own
  std::string theory_label;        // written beside that line
  bool log_y = false;
  Colour colour;
};

struct HistogramPicture {
  std::string title, subtitle, footnote;
  HistogramPanel upper, lower;
  double width = 500, height = 500;
};

struct HistogramFrames {
  Frame upper, lower;
};
HistogramFrames LayOut(const HistogramPicture& picture);

// Writes the picture to `out`; on failure returns why.
std::optional<std::string> Write(const SweepPicture& picture, Format format, std::FILE* out);
std::optional<std::string> Write(const HistogramPicture& picture, Format format, std::FILE* out);

// Frees the fonts and caches that drawing text set up once for the whole process, so that a
// leak checker sees nothing left; no picture may be drawn after it.
void ReleaseFonts();

}  // namespace kirveth::pictures
