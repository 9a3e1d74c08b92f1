// A pen stroke as the tool receives it, and the angles the decoder sees.
#ifndef VANTREL_TOOL_STROKE_H
#define VANTREL_TOOL_STROKE_H

#include <vector>
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct point {
  double x;
  double y;
};

// Either pen samples (y up) or segment angles in radians; exactly one of the
// two is non-empty.
struct stroke {
  std::vector<point> points;
  std::vector<double> angles;
};

// How pen points become angles.
struct shape_options {
  int resample = 48;    // points kept, equally spaced along the arc length
  bool y_down = false;  // points are in screen coordinates (y grows downwards)
};

// The angles to decode: the given angles, or the segment angles of the
// resampled points. Throws vantrel::input_error for a stroke that breaks a
// rule of stroke_rules.h, or for points without length.
std::vector<double> decoding_angles(const stroke& s, const shape_options& options);

// The path the decoder saw, one point more than there are angles, y up: the
// resampled points, or unit steps along the given angles from the origin.
std::vector<point> decoding_path(const stroke& s, const shape_options& options);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STROKE_H
