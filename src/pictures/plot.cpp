// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace kirveth::pictures {

// The dot has to come after the last slash: "out.d/plot" has no format, while "out.d/plot.SVG" is
// Svg, since case does not count.
std::optional<Format> FormatOf(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
    return std::nullopt;
  std::string ext(path.substr(dot + 1));
  // tolower is undefined for negative values, which a plain char above 127 can have; hence the
  // cast to unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "svg") return Format::Svg;
  if (ext == "png") return Format::Png;
  if (ext == "pdf") return Format::Pdf;
  return std::nullopt;
}

// On a logarithmic axis from 1 to 100 the value 10 lies at t = 0.5, halfway between from and to.
// Values outside the axis are extrapolated, not clamped, so callers skip or clip them. The axis
// needs two different ends, and a logarithmic one needs positive values.
double Axis::Map(double v, double from, double to) const {
  double t = 0;
  if (log)
    t = (std::log(v) - std::log(low)) / (std::log(high) - std::log(low));
  else
    t = (v - low) / (high - low);
  return from + t * (to - from);
}

namespace {

constexpr const char* kFont = "Liberation Sans";
constexpr double kTick = 10, kLabel = 11, kTitle = 12.5, kSmall = 10;
constexpr Colour kGrid{0.87, 0.87, 0.87};
constexpr Colour kNote{0.25, 0.25, 0.25};

// ---- ticks ----------------------------------------------------------------------------

// Groups of three digits for whole numbers, so that 1000000 reads as 1,000,000.
std::string Grouped(long long v) {
  std::string digits = std::to_string(v < 0 ? -v : v), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 has 6 left
    // after its first digit and 3 after its fourth.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (v < 0 ? "\u2212" : "") + out;
}

std::string Number(double v, int decimals) {
  if (decimals <= 0 && std::fabs(v) < 9e15) return Grouped(std::llround(v));
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::string s = text;
  // A negative value that rounds to nothing loses its sign: -0.001 with two decimals prints as
  // "-0.00" and becomes "0.00". "-0.50" has another digit in it and keeps the sign.
  if (s == "-0" || s.rfind("-0.", 0) == 0) {
    bool zero = s.find_first_not_of("-0.") == std::string::npos;
    if (zero) s = s.substr(1);
  }
  // The typographic minus sign takes the place of the hyphen that printf writes.
  if (!s.empty() && s[0] == '-') s = "\u2212" + s.substr(1);
  return s;
}

// v as m x 10^e with `digits` digits after the mantissa's point: "2.5 x 10^-7", "0" for 0.
std::string Scientific(double v, int digits) {
  if (v == 0) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", std::clamp(digits, 0, 16), v);
  const std::string s = text;
  const auto e = s.find('e');
  std::string mantissa = s.substr(0, e);
  if (mantissa[0] == '-') mantissa = "\u2212" + mantissa.substr(1);
  // atoi reads the printed exponent, such as "-07" or "+10", as a plain number, which drops its
  // plus sign and leading zeros.
  const int exponent = std::atoi(s.c_str() + e + 1);
  const std::string power = "10<sup>" + Number(exponent, 0) + "</sup>";
  // A mantissa of exactly 1 is left out, so 1e5 with no digits is just the power of ten. With
  // digits asked for it reads "1.0" and is kept, in line with its neighbours on the axis.
  return mantissa == "1"         ? power
         : mantissa == "\u22121" ? "\u2212" + power
                                 : mantissa + " \u00d7 " + power;
}

// The smallest of 1, 2, 2.5, 5 and 10 times a power of ten that covers the range in at most
// `wanted` steps. A range of 0.93 in 5 steps gives raw = 0.186 and p = 0.1, so the step is 0.2.
// The range must be positive for the logarithm; the last return catches rounding in it.
double NiceStep(double range, int wanted) {
  const double raw = range / wanted;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

// Plain numbers as long as they stay short (up to ten digits before the point, six after
// it); beyond, every label of the axis as a power of ten, with the mantissa's digits that
// tell the steps apart. No more ticks than a few times `wanted`, whatever the axis.
std::vector<Tick> LinearTicks(const Axis& a, int wanted = 5) {
  if (!(std::isfinite(a.low) && std::isfinite(a.high) && a.high > a.low)) return {};
  const double step = NiceStep(a.high - a.low, wanted);
  if (!(step > 0) || !std::isfinite(step)) return {};
  // The ticks are counted in whole steps from 0, and the small tolerance keeps a tick that
  // rounding would push off the end. On an axis from 0 to 0.3 the step is 0.1, and 0.3 / 0.1 comes
  // out just under 3 in floating point; the tick at 0.3 is still drawn.
  const double first = std::ceil(a.low / step - 1e-9), last = std::floor(a.high / step + 1e-9);
  // Ticks too far from 0 in steps for k x step to tell them apart: none.
  if (!(last - first < 4.0 * wanted) || std::fabs(first) > 1e14 || std::fabs(last) > 1e14)
    return {};
  const double largest = std::max(std::fabs(a.low), std::fabs(a.high));
  const bool scientific = largest >= 1e10 || step < 1e-6;
  // The fewest decimals that write the step exactly: 0.25 needs two, since 0.25 and 2.5 are not
  // whole but 25 is. All labels of the axis share this number.
  int decimals = 0;
  if (!scientific)
    while (decimals < 9 && std::fabs(step * std::pow(10.0, decimals) -
                                     std::round(step * std::pow(10.0, decimals))) > 1e-6)
      ++decimals;
  // The mantissa's digits: down to the step's first digit (one more for a step of 2.5).
  const int step_power = static_cast<int>(std::floor(std::log10(step)));
  const bool half = std::fabs(step / std::pow(10.0, step_power) - 2.5) < 1e-9;
  std::vector<Tick> ticks;
  // The value is k times the step, not a running sum, so rounding errors do not pile up along the
  // axis.
  for (double k = first; k <= last; k += 1) {
    const double v = k * step;
    if (!scientific) {
      ticks.push_back({v, Number(v, decimals)});
      continue;
    }
    // 0 has no logarithm, so it takes the step's power; Scientific writes it as a plain 0 anyway.
    const int power = v == 0 ? step_power : static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // With a step of 2.5e9 the label at 1e10 gets 10 - 9 + 1 = 2 digits and reads 1.00 times a
    // power of ten, so that it can be told from 1.25e10, the next one.
    ticks.push_back({v, Scientific(v, power - step_power + (half ? 1 : 0))});
  }
  return ticks;
}

std::vector<Tick> LogTicks(const Axis& a) {
  std::vector<Tick> ticks;
  if (!(a.low > 0 && std::isfinite(a.high) && a.high > a.low)) return ticks;
  const int first = static_cast<int>(std::floor(std::log10(a.low))),
            last = static_cast<int>(std::ceil(std::log10(a.high)));
  int decades = 0;
  for (int k = first; k <= last; ++k) {
    const double v = std::pow(10.0, k);
    if (v >= a.low && v <= a.high) ++decades;
  }
  const bool fine = decades < 3;
  // Over many decades a label at every few, so that at most about eight stand on the axis.
  const int every = std::max(1, (last - first + 7) / 8);
  // One style for the whole axis: powers of ten when it reaches 10^4 or 10^-4 (so that the
  // labels stay narrow), plain numbers otherwise, never the two mixed.
  const bool powers = a.high >= 1e4 * (1 - 1e-12) || a.low <= 1e-4 * (1 + 1e-12);
  for (int k = first; k <= last; ++k)
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m != 1.0 && !fine) continue;
      if ((k - last) % every != 0) continue;
      const double v = m * std::pow(10.0, k);
      if (v < a.low * (1 - 1e-12) || v > a.high * (1 + 1e-12)) continue;
      const std::string power = "10<sup>" + Number(k, 0) + "</sup>";
      ticks.push_back({v, !powers    ? Number(v, k < 0 ? -k : 0)
                          : m == 1.0 ? power
                                     : Number(m, 0) + " \u00d7 " + power});
    }
  return ticks;
}

}  // namespace

std::vector<Tick> Ticks(const Axis& a) { return a.log ? LogTicks(a) : LinearTicks(a); }

namespace {

// The top of a linear axis from 0: the largest value, raised to the next tick.
double LinearTop(double largest, double cap) {
  // With nothing above 0 to show, the axis still needs a height: the cap if it is finite,
  // otherwise 1.
  if (!(largest > 0)) return std::isfinite(cap) ? cap : 1.0;
  const double step = NiceStep(largest, 5);
  // A largest value of 0.42 has a step of 0.1 and gives a top of 0.5. The cap wins over the
  // rounding up, so a capped axis may end between two ticks.
  return std::min(cap, std::ceil(largest / step - 1e-9) * step);
}

// ---- drawing --------------------------------------------------------------------------

class Painter {
 public:
  // The context is borrowed: whoever created it destroys it, after the Painter's last use.
  explicit Painter(cairo_t* cr) : cr_(cr) {}

  void SetColour(const Colour& c, double alpha = 1) {
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha);
  }

  // Text with its box placed by (x, y) and the fractions ax, ay of its width and height:
  // (0, 0) puts its top-left corner there, (0.5, 1) its bottom middle. The text may hold
  // <i>...</i>, <sub>...</sub> and <sup>...</sup>; `wrap`, when positive, breaks it at blanks
  // into lines no wider.
  void Text(const std::string& markup, double x, double y, double size, double ax, double ay,
            const Colour& colour = kBlack, bool bold = false, double angle = 0, double wrap = 0) {
    // The text is cut into runs of one style, broken into lines and measured in full before
    // anything is drawn, because its placement depends on the size of the whole box.
    std::vector<std::vector<Run>> lines = {Runs(markup, size, bold)};
    if (wrap > 0) lines = Wrapped(lines[0], wrap);
    cairo_font_extents_t font;
    // The line height comes from the upright font at the full size, so a line with indices in it
    // is as high as one without.
    Select(Run{"", size, bold, false, 0});
    cairo_font_extents(cr_, &font);
    const double line_height = font.ascent + font.descent;
    double width = 0;
    for (const auto& line : lines) width = std::max(width, Width(line));
    const double height = line_height * static_cast<double>(lines.size());
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    // The rotation turns about (x, y), which the translation has made the origin; ax and ay
    // therefore apply to the box along the text's own direction.
    cairo_rotate(cr_, angle);
    SetColour(colour);
    double top = -ay * height;
    for (const auto& line : lines) {
      // The lines share the left edge of the box, whose width is that of the widest line; shorter
      // lines are not centred on their own.
      double at = -ax * width;
      for (const Run& run : line) {
        Select(run);
        // Cairo places text by its baseline, so the ascent is added to the top of the line. A
        // positive rise lowers a subscript, a negative one lifts a superscript.
        cairo_move_to(cr_, at, top + font.ascent + run.rise);
        cairo_show_text(cr_, run.text.c_str());
        at += Advance(run);
      }
      top += line_height;
    }
    cairo_restore(cr_);
  }

  double TextWidth(const std::string& markup, double size) {
    return Width(Runs(markup, size, false));
  }

  // The height of the text as Text draws it, broken into lines no wider than `wrap`.
  double TextHeight(const std::string& markup, double size, double wrap) {
    // The lines are broken by the same function that Text uses, so the height reserved from this
    // result fits what is drawn later for regular text.
    const std::size_t lines = Wrapped(Runs(markup, size, false), wrap).size();
    cairo_font_extents_t font;
    Select(Run{"", size, false, false, 0});
    cairo_font_extents(cr_, &font);
    return (font.ascent + font.descent) * static_cast<double>(lines);
  }

 private:
  // A stretch of text in one face, size and height.
  struct Run {
    std::string text;
    double size = 10;
    bool bold = false, italic = false;
    double rise = 0;  // downward shift of the baseline
  };

  // At size 10, "10<sup>4</sup>" becomes two runs: "10" on the baseline, and "4" at size 10 with a
  // rise of -3.8. A "<" that starts none of the six tags stays in the text.
  static std::vector<Run> Runs(const std::string& markup, double size, bool bold) {
    std::vector<Run> runs;
    bool italic = false;
    int shift = 0;  // -1 in a subscript, +1 in a superscript
    std::string text;
    // Called before a tag changes the style, so that the text gathered so far keeps the style it
    // was read in; with nothing gathered it adds no run.
    auto flush = [&] {
      if (text.empty()) return;
      // Indices stay at the size of the text around them, or 10 points, whichever is larger.
      const double small = std::max(10.0, 0.8 * size);
      runs.push_back({text, shift ? small : size, bold, italic,
                      shift < 0   ? 0.25 * size
                      : shift > 0 ? -0.38 * size
                                  : 0.0});
      text.clear();
    };
    for (std::size_t i = 0; i < markup.size();) {
      bool tag = false;
      for (const auto& [name, change] : {std::pair<const char*, int>{"<i>", 1},
                                         {"</i>", 2},
                                         {"<sub>", 3},
                                         {"</sub>", 4},
                                         {"<sup>", 5},
                                         {"</sup>", 6}}) {
        if (markup.compare(i, std::strlen(name), name) != 0) continue;
        flush();
        // Codes 1 and 2 turn italic on and off, 3 and 5 start a subscript and a superscript, and 4
        // and 6 both go back to the baseline. There is one shift and no stack, so indices do not
        // nest, but italic carries on through them.
        if (change <= 2)
          italic = change == 1;
        else
          shift = change == 3 ? -1 : change == 5 ? 1 : 0;
        i += std::strlen(name);
        tag = true;
        break;
      }
      // Copying byte by byte keeps UTF-8 characters whole, because no byte of a multi-byte
      // character can match a tag's ASCII letters.
      if (!tag) text += markup[i++];
    }
    flush();
    return runs;
  }

  // Greedy breaking at blanks; a word wider than the line stays whole.
  std::vector<std::vector<Run>> Wrapped(const std::vector<Run>& runs, double wrap) {
    // The runs are cut after their blanks. A word keeps the blank that follows it, so the pieces
    // of a line, set one after another, show the spaces of the original text.
    std::vector<Run> words;
    for (const Run& r : runs) {
      std::size_t from = 0;
      // A text ending in a blank brings from to the text's length; the last round then finds an
      // empty piece, adds nothing and leaves the loop.
      while (from <= r.text.size()) {
        const std::size_t blank = r.text.find(' ', from);
        Run w = r;
        w.text = r.text.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        if (blank != std::string::npos) w.text += ' ';
        if (!w.text.empty()) words.push_back(w);
        if (blank == std::string::npos) break;
        from = blank + 1;
      }
    }
    std::vector<std::vector<Run>> lines(1);
    double used = 0;
    for (const Run& w : words) {
      const double width = Advance(w);
      // The blank at the end of a word may stick out past the margin, so one blank's width is
      // allowed beyond the wrap. The first piece of a line is taken without a test, which is why
      // an overlong word cannot cause an endless run of empty lines.
      if (!lines.back().empty() &&
          used + width > wrap + Advance(Run{" ", w.size, w.bold, w.italic, 0})) {
        lines.emplace_back();
        used = 0;
      }
      lines.back().push_back(w);
      used += width;
    }
    return lines;
  }

  // The font is part of the context's state and stays as the last caller left it, so it has to be
  // selected before text is measured or drawn.
  void Select(const Run& run) {
    cairo_select_font_face(cr_, kFont,
                           run.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           run.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, run.size);
  }

  double Advance(const Run& run) {
    Select(run);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, run.text.c_str(), &e);
    // The advance, not the width of the ink: it counts blanks, which leave no ink, and so tells
    // where the next run starts.
    return e.x_advance;
  }

  double Width(const std::vector<Run>& runs) {
    double w = 0;
    for (const Run& r : runs) w += Advance(r);
    return w;
  }

 public:
  void Line(double x0, double y0, double x1, double y1, const Colour& c, double width) {
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    SetColour(c);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
  }

  // The dash and the cap stay set in the context until they are changed, so a caller goes back to
  // Solid after its stroke. The dotted pattern is made of dashes of almost no length, whose round
  // caps turn them into dots as wide as the line.
  void SetDash(Dash dash) {
    cairo_set_line_cap(cr_, dash == Dash::Dotted ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    if (dash == Dash::Dashed) {
      const double d[] = {7, 4};
      cairo_set_dash(cr_, d, 2, 0);
    } else if (dash == Dash::Dotted) {
      const double d[] = {0.01, 4.5};
      cairo_set_dash(cr_, d, 2, 0);
    } else {
      cairo_set_dash(cr_, nullptr, 0, 0);
    }
  }

  // The outline of a marker of `shape` about (x, y), as a closed path of its own; a circle's
  // path starts at its rightmost point.
  void ShapePath(Shape shape, double x, double y, double r) {
    cairo_new_sub_path(cr_);
    switch (shape) {
      case Shape::Circle:
        cairo_arc(cr_, x, y, r, 0, 2 * M_PI);
        break;
      case Shape::Square:
        cairo_rectangle(cr_, x - 0.9 * r, y - 0.9 * r, 1.8 * r, 1.8 * r);
        break;
      case Shape::Triangle:
      case Shape::Down: {
        const double up = shape == Shape::Triangle ? 1 : -1;
        cairo_move_to(cr_, x, y - up * 1.25 * r);
        cairo_line_to(cr_, x + 1.15 * r, y + up * 0.75 * r);
        cairo_line_to(cr_, x - 1.15 * r, y + up * 0.75 * r);
        cairo_close_path(cr_);
        break;
      }
      case Shape::Diamond:
        cairo_move_to(cr_, x, y - 1.3 * r);
        cairo_line_to(cr_, x + 1.1 * r, y);
        cairo_line_to(cr_, x, y + 1.3 * r);
        cairo_line_to(cr_, x - 1.1 * r, y);
        cairo_close_path(cr_);
        break;
    }
  }

  // Filled for a valid point, open (white inside, outlined in the point colour) for one that
  // is not valid (whether or not its runs repeat), grey for a valid one whose runs repeat.
  void Marker(double x, double y, bool valid = true, bool repeats = false,
              const Colour& colour = kPointColour, Shape shape = Shape::Circle) {
    ShapePath(shape, x, y, kMarkerRadius);
    if (!valid) {
      SetColour({1, 1, 1});
      cairo_fill_preserve(cr_);
      SetColour(colour);
      cairo_set_line_width(cr_, 1.6);
      cairo_stroke(cr_);
      return;
    }
    SetColour(repeats ? kRepeatColour : colour);
    cairo_fill_preserve(cr_);
    SetColour(kBlack);
    cairo_set_line_width(cr_, 0.8);
    cairo_stroke(cr_);
  }

  // Drawn over the marker, with caps wider than it, so that a short interval still shows;
  // without `low_cap` the bar comes up from below the frame (a lower end of 0 on a log axis).
  void ErrorBar(double x, double y0, double y1, bool low_cap = true) {
    cairo_move_to(cr_, x, y0);
    cairo_line_to(cr_, x, y1);
    if (low_cap) {
      cairo_move_to(cr_, x - kCapHalfWidth, y0);
      cairo_line_to(cr_, x + kCapHalfWidth, y0);
    }
    cairo_move_to(cr_, x - kCapHalfWidth, y1);
    cairo_line_to(cr_, x + kCapHalfWidth, y1);
    SetColour(kBlack);
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
  }

  void Curve(const pictures::Curve& c, const Frame& f) {
    if (c.marks) {
      for (std::size_t i = 0; i < c.xs.size() && i < c.ys.size(); ++i) {
        if (!std::isfinite(c.ys[i]) || (f.y.log && !(c.ys[i] > 0))) continue;
        const double x = f.X(c.xs[i]) + (i < c.nudges.size() ? c.nudges[i] : 0), y = f.Y(c.ys[i]);
        if (c.shape) {
          ShapePath(*c.shape, x, y, kMarkerRadius + 0.5);
        } else {
          cairo_move_to(cr_, x - 9, y);
          cairo_line_to(cr_, x + 9, y);
        }
      }
      if (c.shape) {
        SetColour({1, 1, 1});
        cairo_fill_preserve(cr_);
        SetColour(c.colour);
        cairo_set_line_width(cr_, 1.8);
        cairo_stroke(cr_);
        return;
      }
      Stroke(c.colour, Dash::Solid);
      return;
    }
    bool drawing = false;
    for (std::size_t i = 0; i < c.xs.size() && i < c.ys.size(); ++i) {
      if (!std::isfinite(c.ys[i]) || (f.y.log && !(c.ys[i] > 0))) {
        drawing = false;
        continue;
      }
      const double x = f.X(c.xs[i]), y = f.Y(c.ys[i]);
      if (drawing)
        cairo_line_to(cr_, x, y);
      else
        cairo_move_to(cr_, x, y);
      drawing = true;
    }
    Stroke(c.colour, c.dash);
  }

  void Stroke(const Colour& colour, Dash dash) {
    SetColour(colour);
    cairo_set_line_width(cr_, 2);
    SetDash(dash);
    cairo_stroke(cr_);
    // Back to solid, or the axes, outlines and markers drawn next would take over this curve's
    // dashes.
    SetDash(Dash::Solid);
  }

  // Axes on the left and the bottom, ticks with their labels, and light grid lines.
  void Axes(const Frame& f, const std::string& x_label, const std::string& y_label) {
    // The widest label drawn is remembered, since it decides how far to the left the axis label
    // has to stand.
    double widest = 0;
    for (const Tick& t : Ticks(f.y)) {
      const double y = f.Y(t.value);
      // Half a unit of tolerance keeps a tick that rounding puts just outside the frame.
      if (y < f.top - 0.5 || y > f.bottom + 0.5) continue;
      // No grid line where the axis itself runs, as it would lie under the black line.
      if (std::fabs(y - f.bottom) > 0.5) Line(f.left, y, f.right, y, kGrid, 0.6);
      Line(f.left - 4, y, f.left, y, kBlack, 1);
      Text(t.label, f.left - 6, y, kTick, 1, 0.5);
      widest = std::max(widest, TextWidth(t.label, kTick));
    }
    for (const Tick& t : Ticks(f.x)) {
      const double x = f.X(t.value);
      if (x < f.left - 0.5 || x > f.right + 0.5) continue;
      if (std::fabs(x - f.left) > 0.5) Line(x, f.top, x, f.bottom, kGrid, 0.6);
      Line(x, f.bottom, x, f.bottom + 4, kBlack, 1);
      Text(t.label, x, f.bottom + 6, kTick, 0.5, 0);
    }
    // Square caps carry the two ends of the axes on by half the line's width; the plain cap is set
    // again afterwards because the context remembers it.
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(cr_, f.left, f.top);
    cairo_line_to(cr_, f.left, f.bottom);
    cairo_line_to(cr_, f.right, f.bottom);
    SetColour(kBlack);
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    Text(x_label, (f.left + f.right) / 2, f.bottom + 22, kLabel, 0.5, 0);
    // Turned a quarter left, the label's top faces left: it stands clear of the tick labels.
    const double x = std::max(4.0, f.left - 6 - widest - 6 - 1.3 * kLabel);
    Text(y_label, x, (f.top + f.bottom) / 2, kLabel, 0.5, 0, kBlack, false, -M_PI / 2);
  }

  void Clip(const Frame& f) {
    // The saved state is what Unclip restores, so the two calls have to be paired. Colours and
    // line widths set in between are lost with the clip.
    cairo_save(cr_);
    // The clip reaches 2 units above the frame, so that a curve running along the top of the axis
    // keeps its full line width.
    cairo_rectangle(cr_, f.left, f.top - 2, f.right - f.left, f.bottom - f.top + 2);
    cairo_clip(cr_);
  }
  void Unclip() { cairo_restore(cr_); }

  void Rectangle(double x0, double y0, double x1, double y1, const Colour& fill, double alpha,
                 bool outline) {
    cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
    SetColour(fill, alpha);
    if (!outline) {
      cairo_fill(cr_);
      return;
    }
    // alpha applies to the fill alone; the outline is drawn in full black over it.
    cairo_fill_preserve(cr_);
    SetColour(kBlack);
    cairo_set_line_width(cr_, 0.5);
    cairo_stroke(cr_);
  }

  void Background(double w, double h) {
    // An RGB24 image surface starts out black, so the white has to be painted before anything
    // else.
    cairo_rectangle(cr_, 0, 0, w, h);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_fill(cr_);
  }

  cairo_t* cr() const { return cr_; }

 private:
  cairo_t* cr_;
};

// ---- sweep ----------------------------------------------------------------------------

constexpr double kLegendRow = 17;
// The least height of a sweep's plotting rectangle: a picture with a long legend grows.
constexpr double kLeastFrameHeight = 180;

// The legend's entries: the simulated points, the kinds of marked points present, the shaded
// region, the keys, the curves. A curve with no value anywhere, or no label, has no entry.
struct LegendEntry {
  enum Kind { Points, Interval, Group, NotValid, Repeats, NoTakeover, Shaded, Line } kind;
  std::string label;
  // This pointer and the next one point into the picture that the legend was made from, so the
  // entries must not outlive it. They are null except for the kind of entry that uses them.
  const Curve* curve = nullptr;
  const PointGroup* group = nullptr;
};
bool ZeroOnLog(const SweepPicture& p, const SweepPoint& s) {
  return p.log_y && s.proportion && !(*s.proportion > 0);
}
std::vector<LegendEntry> Legend(const SweepPicture& p) {
  std::vector<LegendEntry> entries;
  // With groups the points' markers are the groups'; the data's entry is then the bar alone,
  // in no group's colour or shape.
  if (!p.points_label.empty())
    entries.push_back(
        {p.groups.empty() ? LegendEntry::Points : LegendEntry::Interval, p.points_label});
  for (const PointGroup& g : p.groups)
    entries.push_back({LegendEntry::Group, g.label, nullptr, &g});
  const bool invalid = std::any_of(p.points.begin(), p.points.end(),
                                   [](const SweepPoint& s) { return s.proportion && !s.valid; });
  const bool repeats = std::any_of(p.points.begin(), p.points.end(),
                                   [](const SweepPoint& s) { return s.proportion && s.repeats; });
  const bool zeros = std::any_of(p.points.begin(), p.points.end(),
                                 [&](const SweepPoint& s) { return ZeroOnLog(p, s); });
  if (invalid) entries.push_back({LegendEntry::NotValid, "not valid (population reached 2048)"});
  if (repeats) entries.push_back({LegendEntry::Repeats, "runs repeat (not all independent)"});
  if (zeros)
    entries.push_back({LegendEntry::NoTakeover, "no takeover: a bar up to the interval's top"});
  if (p.shaded) entries.push_back({LegendEntry::Shaded, p.shaded->label});
  for (const Curve& c : p.keys) entries.push_back({LegendEntry::Line, c.label, &c});
  for (const Curve& c : p.curves)
    if (!c.label.empty() && std::any_of(c.ys.begin(), c.ys.end(), [&](double y) {
          return std::isfinite(y) && (!p.log_y || y > 0);
        }))
      entries.push_back({LegendEntry::Line, c.label, &c});
  return entries;
}

// The legend in two columns where both fit beside each other above the plot, else in one;
// the second column starts after the widest entry of the first.
struct LegendShape {
  std::size_t columns = 2;
  double column = 0;  // the distance from one column to the next
  int Rows(std::size_t entries) const {
    return static_cast<int>((entries + columns - 1) / columns);
  }
};
LegendShape ShapeOfLegend(const std::vector<LegendEntry>& legend, double width, Painter& paint) {
  double first = 0, second = 0;
  for (std::size_t i = 0; i < legend.size(); ++i)
    (i % 2 ? second : first) =
        std::max(i % 2 ? second : first, paint.TextWidth(legend[i].label, kSmall) + 34);
  LegendShape shape;
  shape.column = std::max(width / 2, first + 24);
  if (shape.column + second > width + 18) shape.columns = 1;
  return shape;
}

// The plotting rectangle's left edge and width, where the legend stands.
constexpr double kFrameLeft = 70, kFrameRightMargin = 22;

LegendShape ShapeOfLegend(const SweepPicture& p) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  Painter paint(cr);
  const LegendShape shape =
      ShapeOfLegend(Legend(p), p.width - kFrameRightMargin - kFrameLeft, paint);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return shape;
}

int LegendRows(const SweepPicture& p) { return ShapeOfLegend(p).Rows(Legend(p).size()); }

// The footnote's height at the picture's width, measured with the fonts it is drawn in.
double FootnoteHeight(const std::string& footnote, double width) {
  // The surface is just for measuring, which needs a context but no room to draw; one pixel will
  // do.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  Painter paint(cr);
  // The width less 28 is the wrap that Headings uses for the footnote; the two have to change
  // together, or the room reserved would not match the lines drawn.
  const double height = footnote.empty() ? 0 : paint.TextHeight(footnote, kSmall, width - 28);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return height;
}

}  // namespace

double Height(const SweepPicture& p) {
  // The headings and the legend above the frame, the axis and the footnote below it.
  const double above = 54 + LegendRows(p) * kLegendRow + 10;
  const double below = std::max(78.0, FootnoteHeight(p.footnote, p.width) + 6 + 43);
  return std::max(p.height, above + kLeastFrameHeight + below);
}

namespace {

void Headings(Painter& paint, const std::string& title, const std::string& subtitle,
              const std::string& footnote, double width, double height) {
  paint.Text(title, 14, 10, kTitle, 0, 0, kBlack, true);
  paint.Text(subtitle, 14, 29, kLabel, 0, 0);
  // The footnote is hung from its bottom edge, so further lines grow upwards into the room that
  // LayOut has left for them.
  paint.Text(footnote, 14, height - 6, kSmall, 0, 1, kNote, false, 0, width - 28);
}

void DrawSweep(const SweepPicture& p, Painter& paint) {
  const Frame f = LayOut(p);
  const double height = Height(p);
  paint.Background(p.width, height);
  Headings(paint, p.title, p.subtitle, p.footnote, p.width, height);

  // The legend above the plot.
  const std::vector<LegendEntry> legend = Legend(p);
  const LegendShape shape = ShapeOfLegend(legend, f.right - f.left, paint);
  for (std::size_t i = 0; i < legend.size(); ++i) {
    const LegendEntry& e = legend[i];
    const double x = f.left + static_cast<double>(i % shape.columns) * shape.column,
                 y = 54 + static_cast<double>(i / shape.columns) * kLegendRow + 6;
    switch (e.kind) {
      case LegendEntry::Points:
        paint.Marker(x + 14, y);
        paint.ErrorBar(x + 14, y - 6, y + 6);
        break;
      case LegendEntry::Interval:
        paint.ErrorBar(x + 14, y - 6, y + 6);
        break;
      case LegendEntry::Group:
        paint.Marker(x + 14, y, true, false, e.group->colour, e.group->shape);
        break;
      case LegendEntry::NotValid:
        paint.Marker(x + 14, y, false);
        break;
      case LegendEntry::Repeats:
        paint.Marker(x + 14, y, true, true);
        break;
      case LegendEntry::NoTakeover:
        paint.ErrorBar(x + 14, y + 7, y - 6, false);
        break;
      case LegendEntry::Shaded:
        paint.Rectangle(x + 1, y - 6, x + 27, y + 6, kShadeColour, 1, false);
        break;
      case LegendEntry::Line:
        if (e.curve->marks && e.curve->shape) {
          pictures::Curve sample = *e.curve;
          sample.xs = {0};
          sample.ys = {0};
          sample.nudges.clear();
          Frame at{x + 14, y, x + 14, y, {-1, 1, false}, {-1, 1, false}};
          paint.Curve(sample, at);
          break;
        }
        cairo_move_to(paint.cr(), x + 1, y);
        cairo_line_to(paint.cr(), x + 27, y);
        paint.Stroke(e.curve->colour, e.curve->marks ? Dash::Solid : e.curve->dash);
        break;
    }
    paint.Text(e.label, x + 34, y, kSmall, 0, 0.5);
  }

  paint.Axes(f, p.x_label, p.y_label);
  paint.Clip(f);
  if (p.shaded) {
    const double a = std::clamp(f.X(p.shaded->low), f.left, f.right),
                 b = std::clamp(f.X(p.shaded->high), f.left, f.right);
    if (b > a) paint.Rectangle(a, f.top - 2, b, f.bottom, kShadeColour, 1, false);
  }
  for (const Curve& c : p.curves) paint.Curve(c, f);
  paint.Unclip();
  // Each point's marker in its group's colour and shape, moved by its nudge; then its label,
  // and every interval's bar over the markers.
  auto place = [&](const SweepPoint& pt) { return f.X(pt.x) + pt.nudge; };
  for (const SweepPoint& pt : p.points) {
    if (!pt.proportion || ZeroOnLog(p, pt)) continue;
    const bool grouped = pt.group >= 0 && pt.group < static_cast<int>(p.groups.size());
    const PointGroup* g = grouped ? &p.groups[static_cast<std::size_t>(pt.group)] : nullptr;
    paint.Marker(place(pt), f.Y(*pt.proportion), pt.valid, pt.repeats, g ? g->colour : kPointColour,
                 g ? g->shape : Shape::Circle);
  }
  // A label above its marker, to the right, or to the left of one moved left (of two that
  // share an x, so that their labels stand apart); where no marker is drawn (a picture of
  // residuals), along the frame's top.
  for (const SweepPoint& pt : p.points) {
    if (pt.label.empty()) continue;
    const double y = !pt.proportion     ? f.top + 4 + kSmall + kMarkerRadius
                     : ZeroOnLog(p, pt) ? f.Y(pt.high)
                                        : f.Y(*pt.proportion);
    const bool left = pt.nudge < 0;
    paint.Text(pt.label, place(pt) + (left ? 1 : 1.6) * kMarkerRadius, y - kMarkerRadius - 1,
               kSmall - 1, left ? 1 : 0, 1, kNote);
  }
  for (const SweepPoint& pt : p.points) {
    if (!pt.proportion) continue;
    if (ZeroOnLog(p, pt))
      paint.ErrorBar(place(pt), f.bottom, f.Y(pt.high), false);
    else
      paint.ErrorBar(place(pt), f.Y(p.log_y && !(pt.low > 0) ? f.y.low : pt.low), f.Y(pt.high),
                     !(p.log_y && !(pt.low > 0)));
  }
}

// ---- histograms -----------------------------------------------------------------------

constexpr double kPanelTitle = 20, kBelowFrame = 42;

// A bar is drawn when its bin has runs and a width.
bool Drawn(const Bar& b) { return b.count > 0 && b.high > b.low; }

Frame PanelFrame(const HistogramPanel& panel, double left, double right, double top,
                 double bottom) {
  Frame f{left, top, right, bottom, {}, {}};
  double lo = 0, hi = 0, most = 0, least = 0;
  for (const Bar& b : panel.bars) {
    if (!Drawn(b)) continue;
    lo = lo == 0 ? b.low : std::min(lo, b.low);
    hi = std::max(hi, b.high);
    most = std::max(most, b.Density());
    least = least == 0 ? b.Density() : std::min(least, b.Density());
  }
  if (most == 0) lo = 1, hi = 10, least = 1;
  // A mean of theory stays in sight, however far from the bars.
  if (panel.theory && *panel.theory >= 1 && std::isfinite(*panel.theory))
    lo = std::min(lo, *panel.theory), hi = std::max(hi, *panel.theory);
  f.x = {lo / 1.25, hi * 1.25, true};
  if (panel.log_y) {
    // From a power of ten at least halfway below the lowest bar, so that it still shows and
    // the axis starts at a labelled tick.
    const double bottom = std::pow(10.0, std::floor(std::log10(least / 2)));
    f.y = {bottom, std::pow(10.0, std::ceil(std::log10(std::max(10 * bottom, most * 1.05)))), true};
  } else
    f.y = {0, LinearTop(most * 1.05, std::numeric_limits<double>::infinity()), false};
  if (f.y.high <= f.y.low) f.y.high = 1;
  return f;
}

void DrawPanel(const HistogramPanel& panel, const Frame& f, Painter& paint) {
  paint.Text(panel.title, f.left, f.top - kPanelTitle + 2, kLabel, 0, 0);
  paint.Axes(f, panel.x_label, panel.y_label);
  paint.Clip(f);
  bool any = false;
  for (const Bar& b : panel.bars) {
    if (!Drawn(b)) continue;
    any = true;
    paint.Rectangle(f.X(b.low), f.Y(b.Density()), f.X(b.high), f.bottom, panel.colour, 1, true);
  }
  if (panel.mean) {
    const double se = panel.se.value_or(0);
    paint.Rectangle(f.X(std::max(*panel.mean - se, f.x.low)), f.top,
                    f.X(std::min(*panel.mean + se, f.x.high)), f.bottom, kBlack, 0.25, false);
    cairo_move_to(paint.cr(), f.X(*panel.mean), f.top);
    cairo_line_to(paint.cr(), f.X(*panel.mean), f.bottom);
    paint.SetColour(kBlack);
    cairo_set_line_width(paint.cr(), 1.2);
    paint.SetDash(Dash::Dashed);
    cairo_stroke(paint.cr());
    paint.SetDash(Dash::Solid);
  }
  if (panel.theory && *panel.theory > f.x.low && *panel.theory < f.x.high) {
    cairo_move_to(paint.cr(), f.X(*panel.theory), f.top);
    cairo_line_to(paint.cr(), f.X(*panel.theory), f.bottom);
    paint.Stroke(kTheoryColour, Dash::Dotted);
  }
  paint.Unclip();
  if (panel.theory && *panel.theory > f.x.low && *panel.theory < f.x.high) {
    // Beside the line, on the side with more room.
    const double x = f.X(*panel.theory), width = paint.TextWidth(panel.theory_label, kSmall);
    const bool right = x < (f.left + f.right) / 2;
    const double from = right ? x + 3 : x - 5 - width;
    paint.Rectangle(from, f.top + 2, from + width + 2, f.top + 4 + 1.2 * kSmall, {1, 1, 1}, 0.85,
                    false);
    paint.Text(panel.theory_label, from + 1, f.top + 3, kSmall, 0, 0, kTheoryColour);
  }
  if (!any)
    paint.Text("none", (f.left + f.right) / 2, (f.top + f.bottom) / 2, kLabel, 0.5, 0.5, kNote);
}

void DrawHistograms(const HistogramPicture& p, Painter& paint) {
  const HistogramFrames frames = LayOut(p);
  paint.Background(p.width, p.height);
  Headings(paint, p.title, p.subtitle, p.footnote, p.width, p.height);
  DrawPanel(p.upper, frames.upper, paint);
  DrawPanel(p.lower, frames.lower, paint);
}

// ---- surfaces -------------------------------------------------------------------------

cairo_status_t ToFile(void* closure, const unsigned char* data, unsigned int length) {
  // Cairo calls this with its output piece by piece. A short write becomes an error status, which
  // Render later finds on the surface or in the result of the PNG writer.
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

// What the two kinds of picture share: making the surface, drawing through the callable and
// turning a failure into text. No value means success. The stream stays open and belongs to the
// caller.
template <class Draw>
std::optional<std::string> Render(Format format, double width, double height, std::FILE* out,
                                  const Draw& draw) {
  cairo_surface_t* surface = nullptr;
  switch (format) {
    case Format::Svg:
      surface = cairo_svg_surface_create_for_stream(ToFile, out, width, height);
      break;
    case Format::Pdf:
      surface = cairo_pdf_surface_create_for_stream(ToFile, out, width, height);
      break;
    case Format::Png:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                           static_cast<int>(std::lround(width * kPngScale)),
                                           static_cast<int>(std::lround(height * kPngScale)));
      break;
  }
  cairo_t* cr = cairo_create(surface);
  // The drawing code works in the picture's own units for all three formats; for PNG the scale
  // turns them into pixels.
  if (format == Format::Png) cairo_scale(cr, kPngScale, kPngScale);
  Painter paint(cr);
  draw(paint);
  // A Cairo context keeps its first error and ignores the drawing calls after it, so one look at
  // the end covers the whole drawing. It has to come before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && format == Format::Png)
    status = cairo_surface_write_to_png_stream(surface, ToFile, out);
  // SVG and PDF surfaces may write the rest of their output here, so a failed write can first show
  // now; the status is therefore read after this call and before the surface is destroyed.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status == CAIRO_STATUS_WRITE_ERROR) return std::string(std::strerror(errno));
  if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
  return std::nullopt;
}

}  // namespace

Frame LayOut(const SweepPicture& p) {
  Frame f;
  f.left = kFrameLeft;
  f.right = p.width - kFrameRightMargin;
  f.top = 54 + LegendRows(p) * kLegendRow + 10;
  // Room below the frame for the tick labels, the axis label and the footnote, however many
  // lines the footnote takes.
  f.bottom = Height(p) - std::max(78.0, FootnoteHeight(p.footnote, p.width) + 6 + 43);

  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const SweepPoint& pt : p.points)
    if (std::isfinite(pt.x) && (!p.log_x || pt.x > 0))
      lo = std::min(lo, pt.x), hi = std::max(hi, pt.x);
  if (!(lo <= hi)) lo = p.log_x ? 1 : 0, hi = p.log_x ? 10 : 1;
  if (p.log_x) {
    if (lo == hi) lo /= 2, hi *= 2;
    f.x = {lo / 1.3, hi * 1.3, true};
  } else {
    // Points closer together than the axis could label are drawn as at one place; the span
    // is kept so that its ends stay finite.
    double span = hi - lo;
    if (!(span > 1e-9 * std::max(std::fabs(lo), std::fabs(hi))))
      span = lo != 0 ? std::fabs(lo) * 0.2 : 1;
    constexpr double kLargest = std::numeric_limits<double>::max();
    f.x = {std::max(lo - 0.06 * span, -kLargest), std::min(hi + 0.06 * span, kLargest), false};
  }
  double top = 0, least = HUGE_VAL;  // least: the smallest value above 0
  auto seen = [&](double v) {
    if (!std::isfinite(v)) return;
    top = std::max(top, v);
    if (v > 0) least = std::min(least, v);
  };
  for (const SweepPoint& pt : p.points)
    if (pt.proportion) {
      seen(pt.high);
      seen(*pt.proportion);
      seen(pt.low);
    }
  for (const Curve& c : p.curves)
    for (std::size_t i = 0; i < c.xs.size() && i < c.ys.size(); ++i)
      if (c.xs[i] >= f.x.low && c.xs[i] <= f.x.high) seen(c.ys[i]);
  if (p.log_y) {
    // From a power of ten at least halfway below the smallest value to one above the largest,
    // at most 1.
    if (!(least < HUGE_VAL)) least = 0.01;
    const double low = std::pow(10.0, std::floor(std::log10(least / 2)));
    const double high = std::min(1.0, std::pow(10.0, std::ceil(std::log10(top * 1.5))));
    f.y = {low, std::max(high, 10 * low), true};
  } else {
    f.y = {0, LinearTop(std::min(1.0, top * 1.05), 1.0), false};
  }
  if (p.y_range) f.y = {p.y_range->first, p.y_range->second, false};
  return f;
}

HistogramFrames LayOut(const HistogramPicture& p) {
  const double left = 78, right = p.width - 22, start = 52,
               end = p.height - std::max(40.0, FootnoteHeight(p.footnote, p.width) + 6 + 6);
  // The two panels share the height equally, with room for a title above each frame and for the
  // labels below. At a height of 552 with a short footnote, start is 52, end 512 and block 230:
  // the frames run from 72 to 240 and from 302 to 470.
  const double block = (end - start) / 2;
  HistogramFrames frames;
  frames.upper = PanelFrame(p.upper, left, right, start + kPanelTitle, start + block - kBelowFrame);
  frames.lower = PanelFrame(p.lower, left, right, start + block + kPanelTitle, end - kBelowFrame);
  return frames;
}

std::optional<std::string> Write(const SweepPicture& picture, Format format, std::FILE* out) {
  return Render(format, picture.width, Height(picture), out,
                [&](Painter& paint) { DrawSweep(picture, paint); });
}

std::optional<std::string> Write(const HistogramPicture& picture, Format format, std::FILE* out) {
  return Render(format, picture.width, picture.height, out,
                [&](Painter& paint) { DrawHistograms(picture, paint); });
}

void ReleaseFonts() {
  // Cairo's caches hold on to fontconfig's objects, so they are emptied before fontconfig is shut
  // down. No surface or context may still be in use when this is called.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace kirveth::pictures
