// Scoring a decoder on a JSON Lines text of labelled strokes: what
// `vantrel-tool eval` runs and prints.
//
//   {"word": "RU", "angles": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]}
//     => top-1 accuracy: 1.0000 (1/1) ...
#ifndef VANTREL_TOOL_LABELLED_SCORING_H
#define VANTREL_TOOL_LABELLED_SCORING_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/toolkit/evaluation.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/stroke_lines.h"

namespace vantrel::tool {

struct labelled_scores {
  explicit labelled_scores(int k) : scores(k) {}
  evaluation scores;
  std::vector<scored_stroke> verdicts;  // per scored stroke, for reject thresholds
  std::size_t failed = 0;               // lines that could not be scored
};

// Decodes and scores every non-blank line of `text` against its "word";
// each line that cannot be scored goes to `report` ("FILE:LINE: what") and
// is counted in `failed`. Throws input_error "FILE: no labelled strokes"
// when not one stroke could be scored.
labelled_scores score_labelled_lines(const decoder& dec, std::string_view text,
                                     const std::string& file, const line_decoding& how,
                                     const std::function<void(const std::string&)>& report,
                                     const std::function<void(std::size_t, std::size_t)>& progress = {});

// The report eval prints: the scores, and the reject trade-off when a
// threshold was given.
std::string labelled_report(const labelled_scores& scored, double seconds, int threads,
                            std::optional<double> reject);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_LABELLED_SCORING_H
