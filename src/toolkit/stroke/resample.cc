/*
 * Converts between pen points and segment directions. resample_by_arc_length spaces points equally
 * along the polyline, segment_angles takes the direction of each step, and integrate_angles goes
 * back from directions to a path of unit steps.
 */
#include "vantrel/toolkit/resample.h"

#include <cmath>
#include <cstddef>

#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {

namespace {

double distance(point a, point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

double arc_length(const std::vector<point>& points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) total += distance(points[i - 1], points[i]);
  return total;
}

std::vector<point> resample_by_arc_length(const std::vector<point>& points, int count) {
  const double total = arc_length(points);
  // Also stops an empty list before front() is called, and a NaN length, for which total > 0.0 is
  // false.
  if (!(total > 0.0)) throw input_error("the stroke has no length (all its points coincide)");
  std::vector<point> out;
  out.reserve(static_cast<std::size_t>(count));
  out.push_back(points.front());
  // Walk the segments once; `walked` is the arc length at the start of segment i.
  std::size_t i = 1;
  double walked = 0.0;
  for (int k = 1; k < count - 1; ++k) {
    const double target = total * k / (count - 1);
    // Targets only grow, so i never moves back. It stops at the last segment even if rounding puts
    // the target past the end.
    while (i + 1 < points.size() && walked + distance(points[i - 1], points[i]) < target) {
      walked += distance(points[i - 1], points[i]);
      ++i;
    }
    const double length = distance(points[i - 1], points[i]);
    // For (0,0), (3,0), (3,4) and 8 points, target 5 lies 2 into the second segment, so f = 2 / 4
    // and the point is (3,2). A zero-length segment takes f = 0 to avoid 0 / 0.
    const double f = length > 0.0 ? std::fmin(1.0, (target - walked) / length) : 0.0;
    out.push_back({points[i - 1].x + f * (points[i].x - points[i - 1].x),
                   points[i - 1].y + f * (points[i].y - points[i - 1].y)});
  }
  // The end is copied, not interpolated, so it stays exact.
  out.push_back(points.back());
  return out;
}

std::vector<double> segment_angles(const std::vector<point>& points) {
  std::vector<double> angles;
  for (std::size_t i = 1; i < points.size(); ++i)
    angles.push_back(std::atan2(points[i].y - points[i - 1].y, points[i].x - points[i - 1].x));
  return angles;
}

std::vector<point> integrate_angles(const std::vector<double>& angles) {
  std::vector<point> path{{0.0, 0.0}};
  for (double a : angles) path.push_back({path.back().x + std::cos(a), path.back().y + std::sin(a)});
  return path;
}

// Takes its argument by value, so the caller's points keep their sign.
std::vector<point> flip_y(std::vector<point> points) {
  for (point& p : points) p.y = -p.y;
  return points;
}

}  // namespace vantrel::tool
