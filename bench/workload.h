// Seeded synthetic workloads: large dictionaries of distinct direction-words
// and strokes that trace one of their words with angular noise.
#ifndef VANTREL_BENCH_WORKLOAD_H
#define VANTREL_BENCH_WORKLOAD_H

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::bench {

struct dictionary_shape {
  int words = 1000;
  double mean_length = 8.0;  // letters per word, lengths spread ±50% around it
  std::uint64_t seed = 1;
};

struct weighted_words {
  std::vector<std::string> words;  // distinct, over R9U7L1D3
  std::vector<int> weights;        // 1 to 1000
};

weighted_words make_dictionary(const dictionary_shape& shape);

// T angles following `word`: each letter gets an equal share of the samples
// (the first letters one more when T does not divide), each angle the
// letter's direction plus Gaussian noise of `noise` radians.
std::vector<double> make_stroke(const std::string& word, int samples, double noise,
                                std::uint64_t seed);

// The files the vantrel command reads: "%i" count, then "word weight" lines;
// "%i" count, then one angle per line (printed with %.17g, so exact).
void write_dictionary_file(const std::string& path, const weighted_words& dict);
void write_observation_file(const std::string& path, const std::vector<double>& angles);

}  // namespace vantrel::bench

#endif  // VANTREL_BENCH_WORKLOAD_H
