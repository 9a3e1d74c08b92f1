/*
 * Turns a stroke into the angles to decode or the path they follow. Points take precedence over
 * angles and are resampled first; given angles are used as they are, without regard to the
 * options.
 */
#include "vantrel/toolkit/stroke.h"

#include "vantrel/toolkit/resample.h"

namespace vantrel::tool {

namespace {

std::vector<point> resampled_points(const stroke& s, const shape_options& options) {
  const std::vector<point> up = options.y_down ? flip_y(s.points) : s.points;
  return resample_by_arc_length(up, options.resample);
}

}  // namespace

std::vector<double> decoding_angles(const stroke& s, const shape_options& options) {
  if (s.points.empty()) return s.angles;
  // N resampled points give N - 1 angles, so a resample of 8 yields 7.
  return segment_angles(resampled_points(s, options));
}

std::vector<point> decoding_path(const stroke& s, const shape_options& options) {
  if (s.points.empty()) return integrate_angles(s.angles);
  return resampled_points(s, options);
}

}  // namespace vantrel::tool
