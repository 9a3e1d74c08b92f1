/*
 * Prepares a stroke for decoding, either as segment angles or as a path of points. Points take
 * precedence: when there are some, both routes share resampled_points, which orients them,
 * resamples by arc length and refuses samples that coincide. Without points, the angles pass
 * through unchanged or are integrated into a path, with no resampling.
 */
#include "vantrel/toolkit/stroke.h"

#include <cmath>
#include <cstdio>

#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/stroke_rules.h"

namespace vantrel::tool {

namespace {

double largest_coordinate(const std::vector<point>& points) {
  double largest = 0.0;
  for (const point& p : points) largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fabs(p.y)));
  return largest;
}

// Far from the origin, a short stroke's resampled points round onto each
// other; a segment of no length has no direction, and must not pass as one.
void check_every_segment_has_length(const std::vector<point>& resampled,
                                    const std::vector<point>& given) {
  for (std::size_t i = 1; i < resampled.size(); ++i) {
    // Exact comparison is enough: neighbours that differ in one coordinate by the smallest step
    // still have a direction.
    if (resampled[i].x != resampled[i - 1].x || resampled[i].y != resampled[i - 1].y) continue;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the stroke is too short for its position to have a direction: it is %.3g long "
                  "at coordinates up to %.3g",
                  arc_length(given), largest_coordinate(given));
    throw input_error(text);
  }
}

std::vector<point> resampled_points(const stroke& s, const shape_options& options) {
  // Flipping before resampling lets a refusal quote the length and coordinates of the very points
  // that were resampled.
  const std::vector<point> up = options.y_down ? flip_y(s.points) : s.points;
  std::vector<point> resampled = resample_by_arc_length(up, options.resample);
  check_every_segment_has_length(resampled, up);
  return resampled;
}

}  // namespace

std::vector<double> decoding_angles(const stroke& s, const shape_options& options) {
  check_stroke(s);
  if (s.points.empty()) return s.angles;
  return segment_angles(resampled_points(s, options));
}

// Leaves check_stroke to the caller, whereas decoding_angles runs it itself.
std::vector<point> decoding_path(const stroke& s, const shape_options& options) {
  if (s.points.empty()) return integrate_angles(s.angles);
  return resampled_points(s, options);
}

}  // namespace vantrel::tool
