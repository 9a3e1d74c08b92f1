/*
 * Checks strokes, decode sizes and option values against their limits and words each refusal as an
 * input_error. For a whole stroke, check_stroke picks the points when there are some and the
 * angles otherwise; the chosen check then tests the count before it walks the elements, and the
 * first bad element ends the walk. Elements are reported by position counted from one.
 */
#include "vantrel/toolkit/stroke_rules.h"

#include <algorithm>
#include <cmath>

#include "vantrel/available_cores.h"
#include "vantrel/toolkit/number_text.h"

namespace vantrel::tool {

namespace {

std::string whole_text(long long value) { return std::to_string(value); }

// A given number as it reads back, whole numbers below 1e9 in digits:
// 2000000, not 2e+06; 2.5 and 1e+12 as they are.
std::string given_text(double value) {
  // NaN fails the first test and infinity the second, so the cast sees just values that fit a long
  // long.
  if (value == std::floor(value) && std::fabs(value) < 1e9) return whole_text(static_cast<long long>(value));
  return round_trip_text(value);
}

void check_size(std::size_t count, const char* element, std::size_t most) {
  if (count > most)
    throw input_error("the stroke has " + std::to_string(count) + " " + element + ", more than " +
                      std::to_string(most));
}

}  // namespace

// NaN is refused because it equals nothing, itself included; infinity equals its own floor but
// falls outside the bounds.
bool whole_range::holds(double value) const {
  return value == std::floor(value) && value >= static_cast<double>(low) && value <= static_cast<double>(high);
}

std::string whole_range::text() const {
  return "a whole number from " + whole_text(low) + " to " + whole_text(high);
}

std::string number_range::text() const {
  return "a number from " + round_trip_text(low) + " to " + round_trip_text(high);
}

std::string option_error(std::string_view name, std::string_view range_text, std::string_view given) {
  return std::string(name) + " must be " + std::string(range_text) + ", got " + std::string(given);
}

// Takes a double so that 2.5 or 1e300 can be refused and quoted as given; the narrowing to int
// happens after the range test.
int checked_option(const whole_range& range, std::string_view name, double value) {
  if (!range.holds(value)) throw input_error(option_error(name, range.text(), given_text(value)));
  return static_cast<int>(value);
}

double checked_option(const number_range& range, std::string_view name, double value) {
  if (!range.holds(value)) throw input_error(option_error(name, range.text(), given_text(value)));
  return value;
}

int worker_threads(int threads) { return threads == 0 ? available_cores() : threads; }

std::string stroke_position(std::string_view element, std::size_t index, std::size_t count) {
  return std::string(element) + " " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string angle_problem(double angle) { return std::isfinite(angle) ? "" : "is not finite"; }

std::string point_problem(point p) {
  // Tested before the bound: NaN compares false with everything and would slip past it, and
  // infinity would be reported as too far out.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return "is not finite";
  // The message below spells the bound as a literal, so changing the constant alone stops the
  // build.
  static_assert(kMaxCoordinate == 1e9, "the message names the bound");
  if (std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate) return "lies beyond +-1e9";
  return "";
}

// Counts whichever kind check_stroke would check, but against the caller's limit and without
// looking at the elements.
void check_stroke_size(const stroke& s, std::size_t most) {
  if (s.points.empty())
    check_size(s.angles.size(), "angles", most);
  else
    check_size(s.points.size(), "points", most);
}

void check_stroke_size(std::size_t count, bool points, std::size_t most) {
  check_size(count, points ? "points" : "angles", most);
}

void check_stroke_work(std::size_t samples, std::size_t index_nodes, std::size_t most_node_steps) {
  // Dividing the budget avoids the overflow that samples times index_nodes could cause, and zero
  // nodes count as one. A budget of 100 over 30 nodes allows 3 samples; over 101 nodes it allows
  // 0, so a single sample is refused.
  const std::size_t most_samples = most_node_steps / std::max<std::size_t>(index_nodes, 1);
  if (samples > most_samples)
    throw input_error("the stroke has " + std::to_string(samples) + " samples, more than the " +
                      std::to_string(most_samples) + " that a decode over " + std::to_string(index_nodes) +
                      " index nodes may take");
}

void check_angles(std::span<const double> angles) {
  if (angles.empty()) throw input_error("the stroke has no angles");
  check_size(angles.size(), "angles", kMostPoints);
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const std::string problem = angle_problem(angles[i]);
    if (!problem.empty()) throw input_error(stroke_position("angle", i, angles.size()) + " " + problem);
  }
}

void check_points(std::span<const point> points) {
  if (points.size() < kFewestPoints)
    throw input_error("a stroke needs at least two points, found " + std::to_string(points.size()));
  check_size(points.size(), "points", kMostPoints);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string problem = point_problem(points[i]);
    if (!problem.empty()) throw input_error(stroke_position("point", i, points.size()) + " " + problem);
  }
}

void check_stroke(const stroke& s) {
  if (s.points.empty())
    check_angles(s.angles);
  else
    check_points(s.points);
}

}  // namespace vantrel::tool
