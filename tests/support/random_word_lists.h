// Seeded random word lists and strokes for the differential tests, shaped to
// hit the awkward cases: shared prefixes and suffixes (small alphabets),
// duplicates, words that are prefixes of others, '*', zero weights.
#ifndef VANTREL_TESTS_RANDOM_WORD_LISTS_H
#define VANTREL_TESTS_RANDOM_WORD_LISTS_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vantrel/vantrel.h"
#include "vantrel/word_list.h"

namespace vantrel::testing {

struct generated_words {
  std::vector<std::string> words;
  std::vector<double> weights;
};

// The words as a list, normalised as the reader does.
vantrel::word_list normalised_list(const generated_words& list);

class case_source {
 public:
  explicit case_source(std::uint64_t seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
  // Up to `max_words` words of 1 to `max_length` letters.
  generated_words words(int max_words, int max_length);
  // `count` angles: mostly near the eight directions (near-ties between
  // neighbours), some anywhere within two turns either side.
  std::vector<double> angles(int count);

 private:
  std::mt19937_64 engine_;
};

std::string describe(const generated_words& list);

// 3,000 words of 3 to 10 symbols (any direction or '*') weighted 1 to 5,
// seeded: enough that the decoder spreads a stroke over several threads.
generated_words many_words();

// The same double to the bit (a -0 is not a +0, a NaN is itself).
bool same_bits(double a, double b);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_RANDOM_WORD_LISTS_H
