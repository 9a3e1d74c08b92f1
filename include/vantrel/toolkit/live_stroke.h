// Live guesses for pen points so far, resampled as decode resamples a
// finished stroke.
//
//   vantrel::tool::stroke so_far{.points = {{0, 0}, {5, 0}, {10, 1}}};
//   auto guesses = vantrel::tool::live_guesses_for_points(dec, so_far, {.y_down = true}, 3);
#ifndef VANTREL_TOOL_LIVE_STROKE_H
#define VANTREL_TOOL_LIVE_STROKE_H

#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/live.h"
#include "vantrel/toolkit/stroke.h"

namespace vantrel::tool {

// The live guesses of the angles decode would see for `points_so_far`
// (points or angles). Throws vantrel::input_error for points without length,
// std::invalid_argument for a non-finite angle.
std::vector<live_guess> live_guesses_for_points(const decoder& dec, const stroke& points_so_far,
                                                const shape_options& options, int top);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_LIVE_STROKE_H
