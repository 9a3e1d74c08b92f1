/*
 * Measures how rejecting low-probability strokes trades coverage for accuracy, and finds a
 * threshold that reaches a wanted accuracy. tradeoff_table counts accepted and correct strokes per
 * threshold, and format_tradeoff turns those counts into shares and text. suggest_threshold works
 * from the scored strokes directly, sorting a copy and choosing a cut between neighbouring
 * probabilities.
 */
#include "reject_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrel::tool {

namespace {

// The shortest decimal (up to six places) in (lower, upper]; upper itself
// when there is none.
double short_decimal_between(double lower, double upper) {
  for (double scale = 10; scale <= 1e6; scale *= 10) {
    // With lower 0.613 and upper 0.648, scale 10 gives 0.7, which is too large, and scale 100
    // gives 0.62, which is returned.
    double candidate = std::ceil(lower * scale) / scale;
    // The lower bound is excluded: 0.5 at scale 10 rounds to itself, so 0.6 is tried instead.
    if (candidate <= lower) candidate = (std::ceil(lower * scale) + 1) / scale;
    if (candidate <= upper) return candidate;
  }
  return upper;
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
    char line[160];
    const double share = total > 0 ? double(r.accepted) / total : 0.0;
    const std::string counts = "(" + std::to_string(r.accepted) + "/" + std::to_string(total) + ")";
    std::snprintf(line, sizeof line, "  %-7g  %.4f %-15s", r.threshold, share, counts.c_str());
    out += line;
    // Accuracy is undefined when nothing was accepted, so a dash replaces the division by zero.
    if (r.accepted > 0) {
      std::snprintf(line, sizeof line, "  %.4f (%d/%d)\n", double(r.correct) / r.accepted,
                    r.correct, r.accepted);
      out += line;
    } else {
      out += "  -\n";
    }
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
    // A later cut overwrites an earlier one even if cuts between them missed the target. With
    // falling probabilities, outcomes right, wrong, right, right and target 0.75, the first and
    // fourth cuts qualify and the fourth wins.
    if (cut_here && correct >= target * static_cast<double>(i + 1)) widest = i;
  }
  if (!widest) return std::nullopt;
  // Every stroke can be kept, and there is no next probability to read below.
  if (*widest + 1 == sorted.size()) return 0.0;
  return short_decimal_between(sorted[*widest + 1].best_probability,
                               sorted[*widest].best_probability);
}

}  // namespace vantrel::tool
