// Geometry of pen samples: arc-length resampling and segment angles.
#ifndef VANTREL_TOOL_RESAMPLE_H
#define VANTREL_TOOL_RESAMPLE_H

#include <vector>

#include "vantrel/toolkit/stroke.h"
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// Total length of the polyline through `points`.
double arc_length(const std::vector<point>& points);

// `count` (>= 2) points equally spaced along the polyline, the first and last
// being its ends. Throws vantrel::input_error when the polyline has no length.
std::vector<point> resample_by_arc_length(const std::vector<point>& points, int count);

// The angle of every segment, counter-clockwise from the x axis, y up.
std::vector<double> segment_angles(const std::vector<point>& points);

// Unit steps from the origin along `angles`: the inverse of segment_angles
// up to scale.
std::vector<point> integrate_angles(const std::vector<double>& angles);

// Turns screen coordinates (y down) into y-up coordinates.
std::vector<point> flip_y(std::vector<point> points);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_RESAMPLE_H
