// Seeded synthetic pen strokes for measuring vantrel-tool: random
// direction-words, and wobbly hand-drawn-looking strokes that spell them.
#ifndef VANTREL_BENCH_TOOL_STROKE_SYNTH_H
#define VANTREL_BENCH_TOOL_STROKE_SYNTH_H

#include <random>
#include <string>
#include <vector>

#include "vantrel/toolkit/stroke.h"

namespace vantrel::bench {

// `count` distinct words over R9U7L1D3 of `min_length` to `max_length`
// letters, no letter repeated back to back (a repeat draws the same line).
std::vector<std::string> random_words(int count, int min_length, int max_length,
                                      std::mt19937_64& rng);

// A pen stroke spelling `word`: one straight leg per letter, with the
// direction, leg length, pen speed and sample positions all jittered.
std::vector<tool::point> synthesize_stroke(const std::string& word, std::mt19937_64& rng);

// The dictionary file text: the count, then each word with a random weight.
std::string dictionary_text(const std::vector<std::string>& words, std::mt19937_64& rng);

}  // namespace vantrel::bench

#endif  // VANTREL_BENCH_TOOL_STROKE_SYNTH_H
