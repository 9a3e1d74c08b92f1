/*
 * Weighs how many strokes a reject threshold keeps against how many of those are right.
 * tradeoff_table counts both for given thresholds and format_tradeoff prints the rows.
 * suggest_threshold goes the other way, from a wanted accuracy to a threshold that accepts the
 * most strokes. rejection_report joins the figures for one threshold with the table of standard
 * ones.
 */
#include "vantrel/toolkit/reject_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vantrel/format_string.h"
#include "vantrel/toolkit/number_text.h"

namespace vantrel::tool {

namespace {

// The shortest decimal (up to six places) in (lower, upper]; upper itself
// when there is none.
double short_decimal_between(double lower, double upper) {
  for (double scale = 10; scale <= 1e6; scale *= 10) {
    double candidate = std::ceil(lower * scale) / scale;
    // A lower bound that is already a decimal at this scale rounds to itself and has to move up
    // one: between 0.6 and 0.8, ceil gives 0.6, which becomes 0.7.
    if (candidate <= lower) candidate = (std::ceil(lower * scale) + 1) / scale;
    if (candidate <= upper) return candidate;
  }
  return upper;
}

// "0.9685 (246/254)", or "-" when nothing was accepted.
std::string accuracy_on_accepted(const tradeoff_row& r) {
  return r.accepted == 0 ? "-" : share_text(r.correct, r.accepted);
}

}  // namespace

std::vector<double> standard_thresholds() {
  return {0.0, 0.2, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.99};
}

std::vector<tradeoff_row> tradeoff_table(std::span<const scored_stroke> strokes,
                                         std::span<const double> thresholds) {
  std::vector<tradeoff_row> rows;
  for (double p : thresholds) {
    tradeoff_row row{p, 0, 0};
    for (const scored_stroke& s : strokes) {
      if (is_rejected(s.best_probability, p)) continue;
      ++row.accepted;
      row.correct += s.correct ? 1 : 0;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string format_tradeoff(std::span<const tradeoff_row> rows, int total) {
  std::string out = "  P        accepted              accuracy on accepted\n";
  for (const tradeoff_row& r : rows) {
    const double share = total > 0 ? double(r.accepted) / total : 0.0;
    const std::string counts = format_string("(%d/%d)", r.accepted, total);
    out += format_string("  %-7s  %.4f %-15s", round_trip_text(r.threshold).c_str(), share,
                         counts.c_str());
    out += "  " + accuracy_on_accepted(r) + "\n";
  }
  return out;
}

std::optional<double> suggest_threshold(std::span<const scored_stroke> strokes, double target) {
  std::vector<scored_stroke> sorted(strokes.begin(), strokes.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const scored_stroke& a, const scored_stroke& b) {
    return a.best_probability > b.best_probability;
  });
  // Accepting the first i strokes is possible only where the probability
  // drops; remember the widest such cut that still reaches the target.
  std::optional<std::size_t> widest;
  int correct = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    correct += sorted[i].correct ? 1 : 0;
    const bool cut_here =
        i + 1 == sorted.size() || sorted[i + 1].best_probability < sorted[i].best_probability;
    // A later cut overrides an earlier one even after a cut that failed: with target 0.82, 4 right
    // of 5 falls short of 4.1, but 5 of 6 passes 4.92 and is kept.
    if (cut_here && correct >= target * static_cast<double>(i + 1)) widest = i;
  }
  if (!widest) return std::nullopt;
  // Nothing needs rejecting, and there is no next probability to stay above.
  if (*widest + 1 == sorted.size()) return 0.0;
  // The threshold must exceed the highest rejected probability and may equal the lowest accepted
  // one. With 0.4 and 0.6 on either side of the cut it is 0.5.
  return short_decimal_between(sorted[*widest + 1].best_probability,
                               sorted[*widest].best_probability);
}

std::string rejection_report(std::span<const scored_stroke> strokes, double threshold) {
  std::vector<double> thresholds = standard_thresholds();
  // Compared exactly, so 0.95 adds no second row, while 0.95000001 gets a row of its own in
  // ascending order.
  if (std::find(thresholds.begin(), thresholds.end(), threshold) == thresholds.end()) {
    thresholds.push_back(threshold);
    std::sort(thresholds.begin(), thresholds.end());
  }
  const int total = static_cast<int>(strokes.size());
  const std::vector<double> at{threshold};
  const tradeoff_row row = tradeoff_table(strokes, at).front();
  const std::string out =
      format_string("\nrejected below %s: %d of %d strokes; accuracy on the %d accepted: ",
                    round_trip_text(threshold).c_str(), total - row.accepted, total, row.accepted) +
      accuracy_on_accepted(row) + "\n";
  return out + "\nreject trade-off:\n" + format_tradeoff(tradeoff_table(strokes, thresholds), total);
}

}  // namespace vantrel::tool
