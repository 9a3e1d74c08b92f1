/*
 * Draws word lists and stroke angles from a seeded engine, so the same seed and the same calls
 * give the same cases. The draws of one case_source share its engine: adding, dropping or
 * reordering one changes what follows. many_words fixes the seed and so its list.
 */
#include "random_word_lists.h"

#include <cstdlib>
#include <cstring>

namespace vantrel::testing {

vantrel::word_list normalised_list(const generated_words& list) {
  vantrel::word_list out = make_word_list(list.words, list.weights);
  normalize(out.get());
  return out;
}

generated_words case_source::words(int max_words, int max_length) {
  static const char* const kAlphabets[] = {"R9U7L1D3*", "RU", "RUL", "D*", "R9U7L1D3"};
  const std::string alphabet = kAlphabets[below(5)];
  const int count = 1 + below(max_words);
  generated_words list;
  while (static_cast<int>(list.words.size()) < count) {
    const int pick = below(10);
    std::string w;
    // The first word has no earlier one to copy, so it is drawn letter by letter; the empty check
    // also keeps below from taking a remainder by zero.
    if (pick == 0 && !list.words.empty()) {
      w = list.words[below(static_cast<int>(list.words.size()))];  // duplicate
    } else if (pick == 1 && !list.words.empty()) {
      const std::string& other = list.words[below(static_cast<int>(list.words.size()))];
      w = other.substr(0, 1 + below(static_cast<int>(other.size())));  // a prefix of another word
    } else {
      w.resize(1 + below(max_length));
      for (char& c : w) c = alphabet[below(static_cast<int>(alphabet.size()))];
    }
    list.words.push_back(w);
    list.weights.push_back(below(6) == 0 ? 0.0 : 1 + below(9));
  }
  return list;
}

std::vector<double> case_source::angles(int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) {
    // The top 53 bits scaled by 2^-53 give u in [0, 1).
    const double u = static_cast<double>(engine_() >> 11) * 0x1p-53;
    if (below(4) == 0) {
      out.push_back((u - 0.5) * 4 * 6.283185307179586);
    } else {
      // Steps of pi/8 also land midway between directions pi/4 apart. The offset stays within 0.1:
      // a step of 3 with u = 0.75 gives 1.178 + 0.05.
      out.push_back(below(16) * 0.39269908169872414 + (u - 0.5) * 0.2);
    }
  }
  return out;
}

std::string describe(const generated_words& list) {
  std::string out;
  for (std::size_t i = 0; i < list.words.size(); ++i) {
    out += list.words[i] + " " + std::to_string(list.weights[i]) + "; ";
  }
  return out;
}

generated_words many_words() {
  case_source source(7);
  generated_words words;
  for (int i = 0; i < 3000; ++i) {
    std::string w(3 + source.below(8), 'R');
    // Indices 0 to 8 leave out the literal's terminating null.
    for (char& c : w) c = "R9U7L1D3*"[source.below(9)];
    words.words.push_back(w);
    words.weights.push_back(1 + source.below(5));
  }
  return words;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace vantrel::testing
