/*
 * Recomputes the angles of the whole stroke so far at each call, keeping nothing between calls.
 */
#include "vantrel/toolkit/live_stroke.h"

namespace vantrel::tool {

std::vector<live_guess> live_guesses_for_points(const decoder& dec, const stroke& points_so_far,
                                                const shape_options& options, int top) {
  return live_guesses(dec, decoding_angles(points_so_far, options), top);
}

}  // namespace vantrel::tool
