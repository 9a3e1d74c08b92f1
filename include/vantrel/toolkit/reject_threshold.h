// Rejecting strokes whose best word is too uncertain: the trade-off between
// the share of strokes accepted and the accuracy on them, and the threshold
// that reaches a target accuracy.
#ifndef VANTREL_TOOL_REJECT_THRESHOLD_H
#define VANTREL_TOOL_REJECT_THRESHOLD_H

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantrel/toolkit/result_format.h"
#include "vantrel/decoder.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct scored_stroke {
  double best_probability;
  bool correct;  // the best word is the labelled one
};

struct tradeoff_row {
  double threshold;
  int accepted;
  int correct;  // among the accepted
};

// The thresholds the table shows by default, ascending.
std::vector<double> standard_thresholds();

std::vector<tradeoff_row> tradeoff_table(std::span<const scored_stroke> strokes,
                                         std::span<const double> thresholds);

// "P  accepted  accuracy on accepted", one row per threshold; `total` is the
// number of strokes the shares are taken of.
std::string format_tradeoff(std::span<const tradeoff_row> rows, int total);

// The threshold that accepts the most strokes while the accuracy on the
// accepted ones is at least `target`: a short decimal that separates the
// same strokes as the exact cut. None when no threshold reaches the target.
std::optional<double> suggest_threshold(std::span<const scored_stroke> strokes, double target);

// What eval prints for --reject: the strokes rejected at `threshold`, the
// accuracy on the rest, and the trade-off table with `threshold` among its rows.
std::string rejection_report(std::span<const scored_stroke> strokes, double threshold);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_REJECT_THRESHOLD_H
