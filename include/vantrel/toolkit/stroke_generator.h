// Seeded labelled strokes with a known angular noise: words drawn from a
// dictionary by its weights, each letter a run of samples whose angles
// scatter normally around the letter's direction. For tests and for
// example sets that a fitted model should see through.
#ifndef VANTREL_TOOL_STROKE_GENERATOR_H
#define VANTREL_TOOL_STROKE_GENERATOR_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct generator_settings {
  int strokes = 300;
  double sigma = 0.5;     // standard deviation of every sample's angle, radians
  int min_samples = 3;    // samples per letter, drawn uniformly from this range
  int max_samples = 12;
  bool points = false;    // pen points (steps of uneven length) instead of angles
  std::uint64_t seed = 1;
};

// A letter's direction in radians; the '*' wildcard has none and is drawn
// as a random one from `rng`.
double letter_direction(char letter, std::mt19937_64& rng);

// The words must be direction-words (check_direction_words). Throws
// std::invalid_argument for settings out of range.
std::vector<stroke_record> generate_labelled_strokes(const stringdist& dictionary,
                                                     const generator_settings& settings);

// One JSON object per line, as eval and fit read them, values rounded to
// four decimals.
std::string labelled_jsonl(const std::vector<stroke_record>& strokes);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STROKE_GENERATOR_H
