/*
 * Makes reproducible test data from a generator the caller passes in by reference. Words come
 * first; they can then be written as a dictionary text or turned into strokes, whose corners are
 * laid out leg by leg before points are sampled between them. Each function advances the
 * generator, so another order of calls changes the results for a given seed.
 */
#include "tool_stroke_synth.h"

#include <cmath>
#include <set>

#include "vantrel/vantrel.h"

namespace vantrel::bench {

namespace {

constexpr char kDirections[] = "R9U7L1D3";
constexpr double kLegLength = 100.0;
constexpr double kDirectionJitter = 0.15;  // radians
constexpr double kSampleJitter = 1.5;      // pen units

}  // namespace

std::vector<std::string> random_words(int count, int min_length, int max_length,
                                      std::mt19937_64& rng) {
  std::uniform_int_distribution<int> length(min_length, max_length);
  std::uniform_int_distribution<int> letter(0, 7);
  std::set<std::string> seen;
  std::vector<std::string> words;
  // Ends only once `count` distinct words exist, so the lengths must allow that many: 1 to 4
  // letters give 8 + 56 + 392 + 2744 = 3200.
  while (static_cast<int>(words.size()) < count) {
    std::string word;
    const int n = length(rng);
    while (static_cast<int>(word.size()) < n) {
      const char c = kDirections[letter(rng)];
      // A repeated letter is dropped and drawn again, so the word still reaches n letters.
      if (word.empty() || word.back() != c) word += c;
    }
    if (seen.insert(word).second) words.push_back(word);
  }
  return words;
}

std::vector<tool::point> synthesize_stroke(const std::string& word, std::mt19937_64& rng) {
  std::normal_distribution<double> direction_noise(0.0, kDirectionJitter);
  std::normal_distribution<double> sample_noise(0.0, kSampleJitter);
  std::uniform_real_distribution<double> leg_scale(0.6, 1.4);
  std::uniform_real_distribution<double> pen_step(2.0, 8.0);

  std::vector<tool::point> corners{{0.0, 0.0}};
  for (char c : word) {
    const double a = char_to_angle(c) + direction_noise(rng);
    const double length = kLegLength * leg_scale(rng);
    corners.push_back({corners.back().x + length * std::cos(a), corners.back().y + length * std::sin(a)});
  }
  // Walk the legs at an uneven pen speed, sampling with a little tremor.
  std::vector<tool::point> samples;
  for (std::size_t leg = 1; leg < corners.size(); ++leg) {
    const tool::point a = corners[leg - 1], b = corners[leg];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // Steps of 2 to 8 units put about 20 samples on a 100-unit leg. The end is left out because
    // the next leg starts there at s = 0; a zero-length leg is skipped, so f never divides by
    // zero.
    for (double s = 0.0; s < length; s += pen_step(rng)) {
      const double f = s / length;
      samples.push_back({a.x + f * (b.x - a.x) + sample_noise(rng), a.y + f * (b.y - a.y) + sample_noise(rng)});
    }
  }
  // The last corner has no next leg to supply it; for an empty word it is the origin alone.
  samples.push_back(corners.back());
  return samples;
}

std::string dictionary_text(const std::vector<std::string>& words, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> weight(1, 9);
  std::string text = std::to_string(words.size()) + "\n";
  for (const std::string& w : words) text += w + " " + std::to_string(weight(rng)) + "\n";
  return text;
}

}  // namespace vantrel::bench
