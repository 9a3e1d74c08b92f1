/*
 * Draws random words and weights from a seeded engine, turns a word into a run of noisy angles,
 * and writes either as a text file. The dictionary and the stroke each start a fresh engine from
 * their own seed, so neither depends on call order. Words are drawn from the same table that the
 * angle lookup searches, so a letter's index is its direction in eighths of a turn.
 */
#include "workload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <unordered_set>

namespace vantrel::bench {
namespace {

constexpr char kDirections[] = "R9U7L1D3";

// Own draws from the raw engine, so a seed gives the same workload with
// every standard library.
struct rng {
  std::mt19937_64 engine;
  explicit rng(std::uint64_t seed) : engine(seed) {}
  int below(int n) { return static_cast<int>(engine() % static_cast<std::uint64_t>(n)); }
  // The added half keeps the result above 0, so the logarithm in normal() stays finite.
  double unit() { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1p-53; }
  double normal() { return std::sqrt(-2.0 * std::log(unit())) * std::cos(6.283185307179586 * unit()); }
};

double direction_angle(char c) {
  for (int k = 0; k < 8; ++k) {
    if (kDirections[k] == c) return k * 0.7853981633974483;
  }
  return 0.0;
}

struct file_writer {
  FILE* f;
  explicit file_writer(const std::string& path) : f(std::fopen(path.c_str(), "w")) {
    // Throwing here means the destructor never runs, so fclose never gets a null file.
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
  }
  ~file_writer() { std::fclose(f); }
};

}  // namespace

weighted_words make_dictionary(const dictionary_shape& shape) {
  rng r(shape.seed);
  const int low = std::max(1, static_cast<int>(std::lround(shape.mean_length * 0.5)));
  // Mirrors low around the mean: a mean of 8 gives lengths 4 to 12.
  const int high = static_cast<int>(std::lround(2 * shape.mean_length)) - low;
  weighted_words out;
  std::unordered_set<std::string> seen;
  while (static_cast<int>(out.words.size()) < shape.words) {
    std::string w(static_cast<std::size_t>(low + r.below(high - low + 1)), 'R');
    for (char& c : w) c = kDirections[r.below(8)];
    // A repeat is dropped before its weight is drawn, keeping words and weights aligned by index.
    if (!seen.insert(w).second) continue;
    out.words.push_back(w);
    out.weights.push_back(1 + r.below(1000));
  }
  return out;
}

std::vector<double> make_stroke(const std::string& word, int samples, double noise,
                                std::uint64_t seed) {
  rng r(seed);
  std::vector<double> angles;
  const int n = static_cast<int>(word.size());
  for (int k = 0; k < n; ++k) {
    // Ten samples over three letters give 4, 3 and 3.
    const int share = samples / n + (k < samples % n ? 1 : 0);
    for (int j = 0; j < share; ++j) angles.push_back(direction_angle(word[k]) + noise * r.normal());
  }
  return angles;
}

void write_dictionary_file(const std::string& path, const weighted_words& dict) {
  file_writer out(path);
  std::fprintf(out.f, "%zu\n", dict.words.size());
  for (std::size_t i = 0; i < dict.words.size(); ++i) {
    std::fprintf(out.f, "%s %d\n", dict.words[i].c_str(), dict.weights[i]);
  }
}

void write_observation_file(const std::string& path, const std::vector<double>& angles) {
  file_writer out(path);
  std::fprintf(out.f, "%zu\n", angles.size());
  for (double a : angles) std::fprintf(out.f, "%.17g\n", a);
}

}  // namespace vantrel::bench
