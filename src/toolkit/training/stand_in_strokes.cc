// Stand-in strokes for the dictionary words no labelled stroke spells.
#include <algorithm>
#include <cmath>
#include <random>

#include "vantrel/state_model.h"
#include "vantrel/toolkit/state_training.h"
#include "vantrel/toolkit/stroke_generator.h"

namespace vantrel::tool {
namespace {

constexpr std::uint64_t kStandInSeed = 20261225;

int median_length(const std::vector<training_stroke>& strokes) {
  std::vector<int> lengths;
  for (const training_stroke& s : strokes) lengths.push_back(static_cast<int>(s.angles.size()));
  if (lengths.empty()) return 0;
  std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
  return lengths[lengths.size() / 2];
}

// Where each letter's samples begin: an even share, moved by up to a third
// of a share at each corner, and the end.
std::vector<int> letter_starts(int letters, int samples, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> shift(-1.0 / 3.0, 1.0 / 3.0);
  std::vector<int> starts{0};
  for (int l = 1; l < letters; ++l)
    starts.push_back(static_cast<int>(std::lround((l + shift(rng)) * samples / letters)));
  starts.push_back(samples);
  return starts;
}

}  // namespace

std::vector<std::size_t> words_without_strokes(std::size_t given, const std::vector<training_stroke>& labelled) {
  std::vector<bool> spelled(given, false);
  for (const training_stroke& s : labelled)
    if (static_cast<std::size_t>(s.word) < given) spelled[s.word] = true;
  std::vector<std::size_t> out;
  for (std::size_t w = 0; w < given; ++w)
    if (!spelled[w]) out.push_back(w);
  return out;
}

std::vector<training_stroke> stand_in_strokes(const training_words& words, std::size_t given,
                                              const std::vector<training_stroke>& labelled, int per_word,
                                              double sigma, int substates,
                                              const std::array<double, kNumDirections>& slants) {
  const int typical = median_length(labelled);
  std::vector<std::size_t> unspelled = words_without_strokes(given, labelled);
  if (typical == 0 || unspelled.empty() || per_word <= 0) return {};
  // No more stand-ins than labelled strokes, the likelier words first, so
  // that a large dictionary does not bury the strokes under them.
  std::stable_sort(unspelled.begin(), unspelled.end(),
                   [&](std::size_t a, std::size_t b) { return words.log_priors[a] > words.log_priors[b]; });
  const std::size_t budget = std::min(labelled.size(), static_cast<std::size_t>(per_word) * unspelled.size());
  std::mt19937_64 rng(kStandInSeed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<training_stroke> out;
  for (std::size_t rank = 0; rank < unspelled.size(); ++rank) {
    const std::size_t w = unspelled[rank];
    const std::size_t count = budget / unspelled.size() + (rank < budget % unspelled.size() ? 1 : 0);
    const std::string& word = words.words[w];
    const int letters = static_cast<int>(word.size());
    // Room for every state of the word twice over, beside the markers.
    const int samples = std::max(typical, 2 * substates * letters + 2);
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<int> starts = letter_starts(letters, samples, rng);
      training_stroke s{{}, static_cast<int>(w)};
      for (int l = 0; l < letters; ++l) {
        const int d = direction_index(word[l]);
        const double direction = letter_direction(word[l], rng) + (d < 0 ? 0.0 : slants[d]);
        for (int t = starts[l]; t < starts[l + 1]; ++t) s.angles.push_back(turned_angle(0.0, direction + noise(rng)));
      }
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace vantrel::tool
