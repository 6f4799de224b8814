// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "batch/format.h"
#include "batch/summary.h"
#include "engine/parameters.h"
#include "pictures/plot.h"
#include "theory/estimate.h"

namespace kirveth::batch {
namespace {

using pictures::Curve;
// Marks a place with no value in a curve. It keeps xs and ys equally long where a theory gives no
// takeover chance, and it separates the two levels of the band in ResidualPictureOf.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Both ends of the axis are counted: sample() divides by kSamples - 1, so 241 samples make 240
// equal steps from 0 to 1.
constexpr int kSamples = 241;

std::string Grouped(u64 v) { return GroupDigits(v); }

std::string SeriesPerPoint(const RunPlan& plan, bool sweep) {
  return std::string(sweep ? "at each point " : "") + Grouped(plan.series) + " series of " +
         Grouped(plan.generations) + (plan.generations == 1 ? " generation" : " generations");
}

// The count must not be negative: the cast to an unsigned 64-bit number would turn -1 into
// 18446744073709551615.
std::string Sites(i32 sites) {
  return Grouped(static_cast<u64>(sites)) + (sites == 1 ? " nesting site" : " nesting sites");
}

std::string Seeds(const RunPlan& plan) {
  // Seeds are consecutive over the whole plan, so a first seed of 10 and 20 series end at 29. The
  // result is cut to 32 bits and wraps past the top: 4294967290 with 10 series ends at 3.
  const u32 last = static_cast<u32>(plan.first_seed + plan.SeriesCount() - 1);
  std::string text = "seeds " + std::to_string(plan.first_seed) + " to " + std::to_string(last);
  if (plan.IsSweep()) text += ", " + std::to_string(plan.series) + " to each point in turn";
  return text + ", random source " + RandomSourceName(plan.random) + ", engine " +
         plan.EnginesUsed();
}

double OrNaN(const std::optional<double>& v) { return v ? *v : kNaN; }

// A typed number's minus as a minus sign.
std::string Minus(const std::string& text) {
  std::string out;
  // Built from strings, not characters, since the minus sign takes more than one byte in UTF-8. A
  // hyphen inside an exponent, as in 1e-3, is replaced too.
  for (const char c : text) out += c == '-' ? std::string("\u2212") : std::string(1, c);
  return out;
}

// The deviation pairs of a sweep over sites and deviations: each its own colour and shape.
constexpr pictures::Colour kPairColours[] = {
    pictures::kVermillion, pictures::kBlue,    pictures::kBluishGreen, pictures::kReddishPurple,
    pictures::kOrange,     pictures::kSkyBlue, pictures::kBlack};
constexpr pictures::Shape kPairShapes[] = {pictures::Shape::Circle, pictures::Shape::Square,
                                           pictures::Shape::Triangle, pictures::Shape::Diamond,
                                           pictures::Shape::Down};
// Colours and shapes cycle separately, seven against five, so a combination comes back only after
// 35 pairs. Pair 7 has the first colour again, but with the third shape (7 % 5 = 2).
pictures::PointGroup PairGroup(const Deviation& d, std::size_t k) {
  return {"deviations " + d.text12 + "," + d.text11, kPairColours[k % std::size(kPairColours)],
          kPairShapes[k % std::size(kPairShapes)]};
}

// The sites below which the population's size swings, shaded where the axis reaches them.
std::optional<pictures::Region> FewSitesRegion(const RunPlan& plan) {
  // Needs at least one site count, as the minimum is dereferenced unchecked. A smallest count of
  // exactly kFewSites gives no shading. The label below spells the limit out as 100, so it has to
  // change together with the constant.
  if (*std::min_element(plan.sites.begin(), plan.sites.end()) >= kFewSites) return std::nullopt;
  return pictures::Region{0.5, kFewSites, "fewer than 100 sites: theory further off"};
}

// Points that share an x on the page moved apart, by `step` points between neighbours, in
// the order given.
std::vector<double> Nudges(const std::vector<double>& xs, double step) {
  // Points count as sharing an x only when the doubles are exactly equal; a point with an x of its
  // own keeps a nudge of 0.
  std::vector<double> nudges(xs.size(), 0.0);
  for (std::size_t k = 0; k < xs.size(); ++k) {
    std::vector<std::size_t> same;
    for (std::size_t j = 0; j < xs.size(); ++j)
      if (xs[j] == xs[k]) same.push_back(j);
    // The point's rank among those that share its x. It is always found, since the point equals
    // itself.
    const std::size_t at =
        static_cast<std::size_t>(std::find(same.begin(), same.end(), k) - same.begin());
    // Centres the group on its true x: with a step of 11, two points get -5.5 and 5.5, three get
    // -11, 0 and 11. The conversion to double comes before the subtraction, because unsigned
    // numbers would wrap for the first of the group.
    nudges[k] = (static_cast<double>(at) - static_cast<double>(same.size() - 1) / 2) * step;
  }
  return nudges;
}

// Works in a fixed order: the labels and points first, then LayOut for the axis limits, then the
// theory curves sampled between those limits. Needs at least one point, and results.points in the
// same order as points. ResidualPictureOf starts from the picture returned here.
pictures::SweepPicture SweepPictureOf(const RunPlan& plan, const std::vector<Point>& points,
                                      const Results& results, const PictureStyle& style) {
  const bool log_y = style.log_y;
  pictures::SweepPicture p;
  // Sites x deviations: over sites, the points (and the theory) of each deviation pair in its
  // own colour and shape.
  const bool grid = plan.sites.size() > 1 && plan.deviations.size() > 1;
  // A plan with a single deviation pair falls to the last branch below, as a sweep over sites.
  const bool over_deviations = !grid && plan.deviations.size() > 1;
  const Series& first = *points[0].base;
  // The first point's prediction. In a sweep over sites the deviations are the same at all points,
  // so its s and s11 serve the whole axis.
  const Theory fixed = Predict(first, plan.run_limit);
  p.title = "Chance that a single new A1 takes over";
  p.log_y = log_y;
  if (over_deviations) {
    p.subtitle = Sites(plan.sites[0]) + "; " + SeriesPerPoint(plan, true);
    p.x_label =
        "selection coefficient  <i>s</i><sub>12</sub> = "
        "(<i>w</i><sub>12</sub> \u2212 <i>w</i><sub>22</sub>)/<i>w</i><sub>22</sub>; each "
        "point labelled with its deviations";
  } else if (grid) {
    p.subtitle = Grouped(plan.deviations.size()) + " pairs of fitness deviations; " +
                 SeriesPerPoint(plan, true);
    const auto [lo, hi] = std::minmax_element(plan.sites.begin(), plan.sites.end());
    // The axis turns logarithmic once the largest count is eight times the smallest: 50 to 400
    // sites is drawn on a log scale, 50 to 399 on a linear one. The factor is a double, so the
    // product cannot overflow an integer.
    p.log_x = *hi >= 8.0 * *lo;
    p.x_label = std::string("nesting sites") + (p.log_x ? " (log scale)" : "");
    // Groups stand in the order of plan.deviations; the points' group numbers and the curves'
    // colours below index them by that order.
    for (std::size_t d = 0; d < plan.deviations.size(); ++d)
      p.groups.push_back(PairGroup(plan.deviations[d], d));
  } else {
    p.subtitle =
        "fitness deviations " + plan.deviations[0].text12 + " and " + plan.deviations[0].text11 +
        " (<i>s</i><sub>12</sub> = " + Printf("%.4g", fixed.s) + "); " + SeriesPerPoint(plan, true);
    const auto [lo, hi] = std::minmax_element(plan.sites.begin(), plan.sites.end());
    p.log_x = *hi >= 8.0 * *lo;
    p.x_label = std::string("nesting sites") + (p.log_x ? " (log scale)" : "");
  }
  // The shaded region is measured in sites, so it has no place on an axis of selection
  // coefficients. That kind of sweep gets a sentence in the footnote instead.
  if (!over_deviations) p.shaded = FewSitesRegion(plan);
  p.y_label = std::string("proportion of runs taken over by A1") + (log_y ? " (log scale)" : "");
  p.points_label = "simulated, with its 95% Wilson interval";
  // Sentences added later go in front of the text so far. The command therefore stays at the end,
  // and the sentence added last is read first.
  p.footnote =
      "kirveth-batch " KIRVETH_VERSION ", " + Seeds(plan) + ": " + ReproductionCommand(plan);
  // The residual picture draws no intervals, so this sentence is left out for it.
  if (!style.residuals)
    p.footnote = "An interval narrower than its marker shows as a line through it. " + p.footnote;
  if (over_deviations && plan.sites[0] < kFewSites)
    p.footnote =
        "Fewer than 100 sites: the population's size swings, and theory was measured further "
        "from the simulation (as the text's conditions say). " +
        p.footnote;

  std::string invalid, repeating;
  std::size_t repeat_count = 0;
  std::vector<double> xs;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Summary sum = Summarize(results.points[k], *points[k].base);
    const double s = Predict(*points[k].base).s;
    const std::string pair = points[k].deviation.text12 + "," + points[k].deviation.text11;
    const std::string name = over_deviations ? "s = " + Printf("%.4g", s) + " (" + pair + ")"
                             : grid          ? Sites(points[k].sites) + " at " + pair
                                             : Sites(points[k].sites);
    if (!sum.Valid()) invalid += (invalid.empty() ? "" : ", ") + name;
    if (sum.RepeatsRuns()) {
      repeating += (repeating.empty() ? "" : ", ") + name;
      ++repeat_count;
    }
    pictures::SweepPoint pt;
    // Over deviations x is s12 itself, so two pairs with the same s12 but different s11 land on
    // the same x and are told apart by their nudges and labels.
    pt.x = over_deviations ? s : points[k].sites;
    pt.proportion = sum.proportion;
    pt.low = sum.wilson.low;
    pt.high = sum.wilson.high;
    // Relies on the deviations varying fastest in the list of points. With two pairs, points 0 and
    // 1 are both pairs at the first site count, and point 3 is the second pair (3 % 2 = 1) at the
    // second.
    if (grid) pt.group = static_cast<int>(k % plan.deviations.size());
    if (over_deviations) pt.label = Minus(pair);
    pt.valid = sum.Valid();
    pt.repeats = sum.RepeatsRuns();
    xs.push_back(pt.x);
    p.points.push_back(pt);
  }
  // Pairs that share s12 (4,4 and 4,2) side by side, each with its label.
  const std::vector<double> nudges = Nudges(xs, 11);
  // In a sweep over sites and deviations the pairs at one site count share their x as well, so two
  // of them are drawn at -5.5 and 5.5.
  for (std::size_t k = 0; k < p.points.size(); ++k) p.points[k].nudge = nudges[k];
  // When all points repeat, the sentence speaks of every point and the list of names is dropped;
  // otherwise the points concerned are named.
  if (repeat_count == points.size())
    p.footnote =
        "Runs repeat at every point, runs starting where earlier ones started "
        "(intervals narrower than for independent runs). " +
        p.footnote;
  else if (repeat_count > 0)
    p.footnote =
        "Runs repeat, runs starting where earlier ones started (intervals narrower "
        "than for independent runs): " +
        repeating + ". " + p.footnote;
  if (!invalid.empty())
    p.footnote = "Not valid, the largest population 2048 or more: " + invalid + ". " + p.footnote;

  // The theories, each only where it gives the chance that a run ends in takeover. Along
  // the whole axis as lines where every point lies on one line of the theory (a sweep over
  // sites; a sweep over deviations whose pairs keep s11 / s12 fixed); otherwise as a mark
  // at each point, since a line in s12 alone would pass through points it does not describe.
  const pictures::Frame frame = pictures::LayOut(p);
  Curve branching{"branching process", {}, {}, pictures::kBlue, pictures::Dash::Solid};
  Curve kimura{"Kimura <i>u</i> with dominance, <i>N</i><sub>e</sub> = 2 \u00d7 sites",
               {},
               {},
               pictures::kBluishGreen,
               pictures::Dash::Dashed};
  Curve haldane{"Haldane 2<i>s</i><sub>12</sub> (0 < <i>s</i><sub>12</sub> \u2264 0.05)",
                {},
                {},
                pictures::kReddishPurple,
                pictures::Dash::Dotted};
  // Adds one entry to each of the three curves for each call, NaN where the theory's value is no
  // takeover chance. The curves thus stay aligned with each other and, when drawn as marks, with
  // the points and their nudges.
  auto add = [&](double x, const Theory& th) {
    const std::pair<Curve*, const Prediction*> parts[] = {
        {&branching, &th.branching_value}, {&kimura, &th.kimura}, {&haldane, &th.haldane}};
    for (const auto& [curve, prediction] : parts) {
      curve->xs.push_back(x);
      curve->ys.push_back(prediction->takeover ? OrNaN(prediction->value) : kNaN);
    }
  };
  // The first point's parameters with other fitness deviations or sites put in.
  auto theory_at = [&](double s12, double s11, i32 sites) {
    Parameters par = first;
    // SetDeviations takes percentages, so an s12 of 0.02 goes in as 2. It changes the local copy;
    // the first point's own parameters stay as they are.
    SetDeviations(100 * s12, 100 * s11, par);
    par.num = sites;
    return Predict(par, plan.run_limit);
  };
  // Turns a sample number into an x at equal distances on the page. Half way between 10 and 1000
  // is 100 on a log axis and 505 on a linear one.
  auto sample = [&](int i) {
    const double t = static_cast<double>(i) / (kSamples - 1);
    return frame.x.log ? frame.x.low * std::pow(frame.x.high / frame.x.low, t)
                       : frame.x.low + t * (frame.x.high - frame.x.low);
  };
  if (grid) {
    // Per pair, the branching value (solid) and Kimura's u (dashed) along the sites, in the
    // pair's colour, where each is a takeover chance.
    for (std::size_t d = 0; d < plan.deviations.size(); ++d) {
      // The first points, one per pair, are the pairs at the first site count, so points[d]
      // carries the deviations of pair d. Only s and s11 are taken from it; the number of sites is
      // put in below.
      const Theory at = Predict(*points[d].base, plan.run_limit);
      const std::string pair = plan.deviations[d].text12 + "," + plan.deviations[d].text11;
      Curve b{pair + ": branching", {}, {}, p.groups[d].colour, pictures::Dash::Solid};
      Curve k{pair + ": Kimura <i>u</i>", {}, {}, p.groups[d].colour, pictures::Dash::Dashed};
      for (int i = 0; i < kSamples; ++i) {
        const double x = sample(i);
        // Theory is computed for a whole number of sites but drawn at the unrounded x: a sample at
        // 10.4 shows the value for 10 sites.
        const double sites = std::round(x);
        // The axis may reach beyond the permitted counts. Such samples are skipped before the
        // conversion to i32 and leave no entry in either curve.
        if (sites < 1 || sites > kMaxSites) continue;
        const Theory th = theory_at(at.s, at.s11, static_cast<i32>(sites));
        b.xs.push_back(x);
        b.ys.push_back(th.branching_value.takeover ? OrNaN(th.branching_value.value) : kNaN);
        k.xs.push_back(x);
        k.ys.push_back(th.kimura.takeover ? OrNaN(th.kimura.value) : kNaN);
      }
      p.curves.push_back(std::move(b));
      p.curves.push_back(std::move(k));
    }
    // Returns before the three shared curves are filled, so this kind of sweep shows no Haldane
    // line.
    return p;
  }
  std::optional<double> ratio;  // s11 / s12, when every point has the same
  if (over_deviations) {
    for (const Point& pt : points) {
      const Theory th = Predict(*pt.base);
      // A neutral point has s12 and s11 both 0, fits whatever ratio the others have and gives none
      // itself. If all points are neutral, ratio stays empty and the theories are drawn as marks.
      if (th.s == 0 && th.s11 == 0) continue;  // neutral: on every such line
      // With s12 at 0 and s11 not, no finite ratio exists. Leaving the loop matters as much as the
      // reset: a later point would otherwise fill the empty ratio again and hide the mismatch.
      if (th.s == 0) {
        ratio.reset();
        break;
      }
      const double r = th.s11 / th.s;
      if (!ratio) ratio = r;
      // The tolerance is relative, to absorb rounding in the division. Pairs 4,2 and 8,4 both give
      // 0.5 and share a line; 4,4 gives 1 and breaks it. When s11 is 0 throughout, both sides are
      // 0 and the strict comparison keeps the ratio.
      if (std::fabs(r - *ratio) > 1e-9 * std::fabs(r)) {
        ratio.reset();
        break;
      }
    }
  }
  if (!over_deviations || ratio) {
    for (int i = 0; i < kSamples; ++i) {
      const double x = sample(i);
      if (over_deviations) {
        if (x <= -1 || *ratio * x <= -1) continue;  // a fitness that is not positive
        add(x, theory_at(x, *ratio * x, plan.sites[0]));
      } else {
        const double sites = std::round(x);
        if (sites < 1 || sites > kMaxSites) continue;
        add(x, theory_at(fixed.s, fixed.s11, static_cast<i32>(sites)));
      }
    }
  } else {
    for (std::size_t k = 0; k < points.size(); ++k)
      add(p.points[k].x, Predict(*points[k].base, plan.run_limit));
    // The marks take the simulated points' nudges, which fit because add was called exactly once
    // per point in the loop before.
    for (Curve* c : {&branching, &kimura, &haldane}) {
      c->marks = true;
      c->nudges = nudges;
    }
    p.footnote =
        "Dominance changes from point to point: each theory is marked at the points "
        "alone. " +
        p.footnote;
  }
  // Here the curves are moved out, so add, which holds pointers to them, must not be called after
  // this.
  p.curves = {std::move(branching), std::move(kimura), std::move(haldane)};
  return p;
}

// The sweep as residuals: at each point, for each theory that gives a takeover chance u there,
// (simulated proportion - u) / sqrt(u (1 - u) / n), n the ended runs: how many standard errors
// of a proportion whose true value were u the simulation lies from it. Each theory has its own
// shape; over sites and deviations each pair has its colour and its place at every site
// count, side by side in the order given.
pictures::SweepPicture ResidualPictureOf(const RunPlan& plan, const std::vector<Point>& points,
                                         const Results& results) {
  // Takes over the x axis, groups, point labels and warnings of the ordinary picture, then
  // replaces its title, y axis and curves. The second flag keeps the y axis linear, since
  // residuals can be negative.
  pictures::SweepPicture p = SweepPictureOf(plan, points, results, {true, false});
  // Only a sweep over both sites and deviations fills groups, so this gives the same answer as the
  // test in SweepPictureOf.
  const bool grid = !p.groups.empty();
  p.title = "Simulated minus theory, in standard errors";
  p.y_label = "(simulated \u2212 theory) / standard error";
  p.points_label.clear();
  struct Kind {
    const char* label;
    pictures::Colour colour;
    pictures::Shape shape;
    // Names the member of Theory to read, so that one loop serves all the theories. The number of
    // marks at a point follows from the length of the table below.
    const Prediction Theory::*prediction;
  };
  const Kind kinds[] = {
      {"branching process", pictures::kBlue, pictures::Shape::Circle, &Theory::branching_value},
      {"Kimura <i>u</i> with dominance", pictures::kBluishGreen, pictures::Shape::Triangle,
       &Theory::kimura},
      {"Haldane 2<i>s</i><sub>12</sub>", pictures::kReddishPurple, pictures::Shape::Square,
       &Theory::haldane}};
  const std::size_t pairs = grid ? plan.deviations.size() : 1, count = std::size(kinds);
  const double slot_width = grid ? 6.0 : 8.0;
  // Points that share an x (over deviations) apart by a whole set of marks and a gap.
  std::vector<double> xs;
  for (const pictures::SweepPoint& pt : p.points) xs.push_back(pt.x);
  // Over deviations the step is 3 * 8 + 8 = 32: the three marks of a point stand at -8, 0 and 8
  // around its place, and the next point with the same x is centred 32 further on.
  const std::vector<double> nudges = Nudges(xs, static_cast<double>(count) * slot_width + 8);
  for (std::size_t k = 0; k < p.points.size(); ++k) p.points[k].nudge = nudges[k];
  // One set of marks per pair and theory.
  std::vector<Curve> marks;
  // Pairs outside, theories inside: the loop over the points finds its curve at d * count + t, so
  // pair 1 with theory 2 is curve 5. The two orders must stay the same.
  for (std::size_t d = 0; d < pairs; ++d)
    for (const Kind& kind : kinds) {
      // With several pairs the curves carry no label, because the legend is made of the groups and
      // the keys filled in further down.
      Curve c{grid ? "" : kind.label, {}, {}, grid ? p.groups[d].colour : kind.colour};
      c.marks = true;
      c.shape = kind.shape;
      marks.push_back(std::move(c));
    }
  // Starting at 3 keeps the axis from shrinking around small residuals, so the lines at 2 are
  // always inside it.
  double widest = 3;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Summary sum = Summarize(results.points[k], *points[k].base);
    const Theory th = Predict(*points[k].base, plan.run_limit);
    const std::size_t d = grid ? k % plan.deviations.size() : 0;
    for (std::size_t t = 0; t < count; ++t) {
      const Prediction& prediction = th.*kinds[t].prediction;
      const double u = prediction.takeover ? OrNaN(prediction.value) : kNaN;
      double z = kNaN;
      // Comparisons with NaN are false, so a theory without a value leaves z as NaN. A u of 0 or 1
      // is left out because the standard error would be zero. For example, a proportion of 0.044
      // against u = 0.04 with 10000 ended runs gives 0.004 / 0.00196, about 2.04.
      if (sum.proportion && sum.ended > 0 && u > 0 && u < 1)
        z = (*sum.proportion - u) / std::sqrt(u * (1 - u) / static_cast<double>(sum.ended));
      Curve& c = marks[d * count + t];
      // An entry is added even when z is NaN, so that xs, ys and nudges keep the same length.
      c.xs.push_back(p.points[k].x);
      c.ys.push_back(z);
      // Side by side: the pairs at a point, and within a pair its theories.
      const double slot =
          static_cast<double>(d * count + t) - static_cast<double>(pairs * count - 1) / 2;
      c.nudges.push_back(p.points[k].nudge + slot * slot_width);
      if (std::isfinite(z)) widest = std::max(widest, std::fabs(z));
    }
    p.points[k].proportion.reset();  // the points' x alone: nothing drawn for them
  }
  // Only the x limits of this layout are used, as the ends of the horizontal lines; the y range is
  // set afterwards.
  const pictures::Frame frame = pictures::LayOut(p);
  Curve band{"\u00b12 standard errors", {}, {}, pictures::kBlack, pictures::Dash::Dotted};
  band.xs = {frame.x.low, frame.x.high, frame.x.high, frame.x.low, frame.x.high};
  // Two level lines in one curve, at 2 and at -2, with NaN between them to part them. The five
  // values pair up with the five xs above.
  band.ys = {2, 2, kNaN, -2, -2};
  Curve zero{"theory and simulation agree",
             {frame.x.low, frame.x.high},
             {0, 0},
             pictures::kBlack,
             pictures::Dash::Solid};
  // A tenth of headroom, rounded up to a whole number: the least widest of 3 gives an axis from -4
  // to 4, and 6.2 gives -7 to 7.
  const double top = std::ceil(widest * 1.1);
  p.y_range = std::pair<double, double>{-top, top};
  p.curves.clear();
  // Over sites and deviations the legend gives each pair's colour and each theory's shape.
  if (grid) {
    // Shape now tells the theories apart, so the groups' own shapes are all set to the circle and
    // their entries stand for colour alone.
    for (pictures::PointGroup& g : p.groups) {
      g.label += " (colour)";
      g.shape = pictures::Shape::Circle;
    }
    // Black entries for the legend only, without data, that show which shape belongs to which
    // theory.
    for (const Kind& kind : kinds) {
      Curve key{std::string(kind.label) + " (shape)", {}, {}, pictures::kBlack};
      key.marks = true;
      key.shape = kind.shape;
      p.keys.push_back(std::move(key));
    }
  }
  p.curves = std::move(marks);
  p.curves.push_back(std::move(band));
  p.curves.push_back(std::move(zero));
  p.footnote =
      "Each mark: (simulated proportion \u2212 u) / \u221a(u (1 \u2212 u) / n) at a "
      "point, u the theory where it gives a takeover chance, n the runs that ended" +
      std::string(grid ? "; at each site count the pairs stand side by side in the order given. "
                       : ". ") +
      p.footnote;
  return p;
}

// Draws the single point of a run that is no sweep. Both panels come from the same lambda, fed
// with the takeovers' or the dieouts' counts, mean and theory.
pictures::HistogramPicture HistogramPictureOf(const RunPlan& plan, const Point& point,
                                              const PointResult& result) {
  const Summary sum = Summarize(result, *point.base);
  const Theory th = Predict(*point.base, plan.run_limit);
  pictures::HistogramPicture p;
  p.title = "How long the runs lasted until A1 took over or died out";
  p.subtitle = Sites(point.sites) + ", fitness deviations " + point.deviation.text12 + " and " +
               point.deviation.text11 + " (<i>s</i><sub>12</sub> = " + Printf("%.4g", th.s) +
               "); " + SeriesPerPoint(plan, false);
  p.footnote = "kirveth-batch " KIRVETH_VERSION ", " + Seeds(plan) +
               ". Bins: single generations up to 16, then 8 to each doubling; a bar's height is "
               "its count over its width. Dashed line: the mean; grey band: one standard error "
               "either side (where it does not show, it is narrower than the line). Dotted "
               "line: the mean of theory, where it compares (takeovers: the diffusion's; "
               "dieouts: the branching process's, or the diffusion's near neutrality), a run's "
               "first generation counted. " +
               ReproductionCommand(plan);
  // The wording depends on what is known: the number of distinct runs if they were counted,
  // otherwise the number of draws set against 2 to the power 32.
  if (sum.RepeatsRuns())
    p.footnote = (sum.distinct_counted ? "Runs repeat (only " + Grouped(sum.distinct) + " of " +
                                             Grouped(sum.Finished()) +
                                             " runs distinct): the errors are too "
                                             "narrow. "
                                       : "Runs repeat (" + Grouped(sum.draws) +
                                             " numbers drawn, over 2<sup>32</sup>): "
                                             "the errors are too narrow. ") +
                 p.footnote;
  if (!sum.Valid())
    p.footnote = "Not valid: the largest population was " + Grouped(sum.max_population) +
                 ", 2048 or more. " + p.footnote;

  auto panel = [](const TimeHistogram& h, const char* what, u64 count,
                  const std::optional<double>& mean, const std::optional<double>& se,
                  const TimePrediction& theory) {
    pictures::HistogramPanel panel;
    panel.title = std::string(what) + ": " + Grouped(count) + (count == 1 ? " run" : " runs");
    if (mean) panel.title += "; mean " + MeanText(*mean, se);
    // A theory value that exists but does not compare with the simulated mean is left out, line
    // and label both.
    if (theory.value && theory.comparable) {
      panel.theory = theory.value;
      panel.theory_label = "theory " + TimeText(*theory.value);
    }
    panel.mean = mean;
    panel.se = se;
    // The bins' counts as they are; the picture draws each as runs per generation of its bin.
    for (u32 b = 0; b < h.counts.size(); ++b)
      panel.bars.push_back({static_cast<double>(TimeBinStart(b)),
                            static_cast<double>(TimeBinStart(b + 1)),
                            static_cast<double>(h.counts[b])});
    return panel;
  };
  p.upper = panel(result.lengths.takeovers, "Takeovers", sum.takeovers, sum.mean_time, sum.se_time,
                  th.takeover_time);
  p.upper.x_label = "generations from the introduction to the takeover (log scale)";
  p.upper.y_label = "takeovers per generation";
  p.upper.colour = pictures::kSkyBlue;
  p.lower = panel(result.lengths.dieouts, "Dieouts", sum.dieouts, sum.dieout_time.mean,
                  sum.dieout_time.se, th.dieout_time);
  p.lower.x_label = "generations from the introduction to the dieout (log scale)";
  p.lower.y_label = "dieouts per generation (log scale)";
  p.lower.log_y = true;
  p.lower.colour = pictures::kOrange;
  return p;
}

}  // namespace

// Writes the deviations as their stored text, not as formatted numbers, so no digits are lost on
// the way.
std::string ReproductionCommand(const RunPlan& plan) {
  std::string c = "kirveth-batch --seed " + std::to_string(plan.first_seed) + " --series " +
                  std::to_string(plan.series) + " --generations " +
                  std::to_string(plan.generations) + " --sites";
  // Appended piece by piece: gcc 12 warns falsely (-Wrestrict) on " " + std::to_string(s).
  for (const i32 s : plan.sites) c.append(" ").append(std::to_string(s));
  c += " --deviations";
  for (const Deviation& d : plan.deviations)
    c.append(" ").append(d.text12).append(",").append(d.text11);
  // A run limit of 0 stands for none, and the option is then left out.
  if (plan.run_limit) c.append(" --run-limit ").append(std::to_string(plan.run_limit));
  // Gives the engine as it was chosen, while the seeds sentence in the footnotes names the engines
  // used.
  return c.append(" --random ")
      .append(RandomSourceName(plan.random))
      .append(" --engine ")
      .append(EngineChoiceName(plan.engine));
}

bool DrawsPictures() { return true; }

std::optional<std::string> CheckPicture(const std::string& option, const std::string& path) {
  // An empty name is caught first, to get its own message. The check looks at the name alone and
  // opens nothing.
  if (path.empty()) return option + ": no file given";
  if (!pictures::FormatOf(path))
    return option + ": the file name must end in .svg, .png or .pdf, got '" + path + "'";
  return std::nullopt;
}

std::optional<std::string> DrawRun(const std::string& path, std::FILE* out, const RunPlan& plan,
                                   const std::vector<Point>& points, const Results& results,
                                   const PictureStyle& style) {
  // CheckPicture refuses names without a known extension; should one arrive here all the same, the
  // picture is written as SVG.
  const pictures::Format format = pictures::FormatOf(path).value_or(pictures::Format::Svg);
  // The style matters for sweeps only: a single point gets its histograms whatever the flags, and
  // residuals take precedence over log_y. The error is kept in a variable so that the fonts are
  // released after a failed write too.
  const std::optional<std::string> error =
      plan.IsSweep()
          ? pictures::Write(style.residuals ? ResidualPictureOf(plan, points, results)
                                            : SweepPictureOf(plan, points, results, style),
                            format, out)
          : pictures::Write(HistogramPictureOf(plan, points[0], results.points[0]), format, out);
  // One picture per run: what its text needed is given back at once.
  pictures::ReleaseFonts();
  return error;
}

}  // namespace kirveth::batch
