// Every rule a stroke and the options of a decode keep, with the one
// wording of each refusal. The command lines, the service, the Python
// module and the JavaScript package all check through these, so that the
// same input gets the same answer everywhere; none of them keeps a number
// or a message of its own. (A dictionary's words keep the rules of
// vantrel/input_files.h: kLongestWord, check_word_text,
// check_direction_words; their weights check_weight, check_weight_sum and
// check_word_weights of checked_dictionary.h.)
//
// Messages say what is wrong, not where: the caller puts its own place in
// front ("body: ", "stroke: ", "FILE:3: "). Positions in a stroke count
// from 1, out of the whole: "angle 2 of 3 is not finite".
//
//   check_stroke(s);                                   // throws input_error
//   const int top = checked_option(kTopRange, "top", 3.0);
//   const int threads = worker_threads(checked_option(kThreadsRange, "threads", 0.0));
#ifndef VANTREL_TOOL_STROKE_RULES_H
#define VANTREL_TOOL_STROKE_RULES_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/stroke.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// Coordinates beyond this magnitude are refused, so that lengths and
// differences stay finite.
inline constexpr double kMaxCoordinate = 1e9;
// A stroke of points needs two of them to have a direction.
inline constexpr std::size_t kFewestPoints = 2;
// The most points (or angles) of one stroke any front-end takes; a service
// may take fewer (its --max-points).
inline constexpr std::size_t kMostPoints = 10000000;

// A whole-number option and the range it may take.
struct whole_range {
  long long low;
  long long high;
  bool holds(double value) const;  // whole and within [low, high]
  std::string text() const;        // "a whole number from 0 to 1000000"
};

// Points kept along a stroke of pen points when it is resampled.
inline constexpr whole_range kResampleRange{2, 10000};
// Words ranked: a decode's `top` list (0: none) or the live guesses
// (0: every word). Over the number of words: every word.
inline constexpr whole_range kTopRange{0, 1000000};
// Threads a call may use; 0: every core the process may run on.
inline constexpr whole_range kThreadsRange{0, 1024};

// A number option within [low, high].
struct number_range {
  double low;
  double high;
  bool holds(double value) const { return value >= low && value <= high; }
  std::string text() const;  // "a number from 0 to 1"
};

// A best word's probability below this is reported as rejected.
inline constexpr number_range kRejectRange{0.0, 1.0};

// "NAME must be TEXT, got GIVEN": the one wording of an option outside its range.
std::string option_error(std::string_view name, std::string_view range_text, std::string_view given);

// `value` when `range` holds it; otherwise throws input_error(option_error(...)).
int checked_option(const whole_range& range, std::string_view name, double value);
double checked_option(const number_range& range, std::string_view name, double value);

// The threads a `threads` option of kThreadsRange stands for: 0 is every core.
int worker_threads(int threads);

// "angle 2 of 3", "point 1 of 40": the element at `index` (from 0) of `count`.
std::string stroke_position(std::string_view element, std::size_t index, std::size_t count);

// What is wrong with one value, or empty when nothing is: "is not finite",
// "lies beyond +-1e9".
std::string angle_problem(double angle);
std::string point_problem(point p);

// Throw input_error for the first rule the stroke breaks: no angles ("the
// stroke has no angles"), fewer than kFewestPoints points, more than
// kMostPoints of either, or a value with a problem above, at its position.
void check_angles(std::span<const double> angles);
void check_points(std::span<const point> points);
void check_stroke(const stroke& s);

// The size rule with a lower limit (a service's --max-points): "the stroke
// has 12 points, more than 10" (or angles).
void check_stroke_size(const stroke& s, std::size_t most);
// The same before the stroke is made, from its count of points or angles.
void check_stroke_size(std::size_t count, bool points, std::size_t most = kMostPoints);

// A decode's work grows as its samples times the nodes of the dictionary's
// index. A service refuses a stroke past this many node-steps (its
// --max-work), about half a second of one core on a 10,000-word dictionary;
// the command line has only kMostPoints.
inline constexpr std::size_t kServiceMostNodeSteps = 100000000;

// The work rule: "the stroke has 900 samples, more than the 833 that a
// decode over 120000 index nodes may take".
void check_stroke_work(std::size_t samples, std::size_t index_nodes, std::size_t most_node_steps);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STROKE_RULES_H
