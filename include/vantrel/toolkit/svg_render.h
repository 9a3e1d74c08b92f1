// Draws a decoded stroke as SVG: the path coloured by label beside a plot of
// the best word's combined weights over time.
#ifndef VANTREL_TOOL_SVG_RENDER_H
#define VANTREL_TOOL_SVG_RENDER_H

#include <string>
#include <vector>

#include "vantrel/toolkit/stroke.h"
#include "vantrel/decoder.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct render_input {
  std::vector<point> raw;   // the pen samples as given (y up); empty for angles
  std::vector<point> path;  // the decoded path, one point more than labels
  decode_result result;     // with position_weights, and `top` for the legend
};

std::string render_svg(const render_input& input);

// The position in the marked word that labels sample t: the arg-max of the
// step's weights, first of equal maxima, 0 when none is positive.
std::vector<int> label_positions(const decode_result& result);

// Below this share of the word's probability, the weights of all its
// positions at a sample say that the word fits the stroke poorly there.
inline constexpr double kPoorFitShare = 0.01;

// Per sample, whether the best word's positions together hold less than
// kPoorFitShare of its probability there (a scribble read as the least bad
// word); never for a stroke no word fits, whose probability is 0.
std::vector<bool> poorly_fitted_samples(const decode_result& result);

// A colour per position of the marked word: greys for the markers, hues for letters.
std::string position_colour(int position, int word_size);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_SVG_RENDER_H
