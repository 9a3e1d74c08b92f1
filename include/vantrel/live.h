// Guesses while the stroke is still being drawn. For the angles so far, each
// word's probability that the stroke is on its way through it: the forward
// pass over the angles, its last row weighted by the last angle and
// normalised (where the stroke most probably is now), and every word given
// the mass of its own leaf plus, for every inner node on its path, that
// node's mass times the word's share below the node. The word may be
// unfinished, so a stroke that has drawn "R" so far ranks every word that
// begins with R by its weight. When the stroke ends, decoder::decode gives
// the full result.
//
//   vantrel::decoder dec(dict.get());
//   auto guesses = vantrel::live_guesses(dec, std::vector<double>{0.1, 0.0, -0.1}, 3);
//   // guesses[0].word == "^R$", guesses[0].letter == 1 (the stroke is at 'R')
#ifndef VANTREL_LIVE_H
#define VANTREL_LIVE_H

#include <span>
#include <string>
#include <vector>

#include "vantrel/decoder.h"

namespace vantrel {

struct live_guess {
  std::string word;    // marked word, "^RU$"
  double probability;  // P(word | stroke so far, the word possibly unfinished); sums to 1 over all words
  int letter;          // the position in the marked word the stroke most probably is at (0 is '^')
};

// The `top` most probable words (every word when top <= 0), best first, ties
// in the order of decode()'s top list. When no node has weight after the
// last angle (the stroke fits no word), every probability is 0 and every
// letter 0. Throws std::invalid_argument for no angles or a non-finite angle,
// as decode() does.
std::vector<live_guess> live_guesses(const decoder& dec, std::span<const double> angles_so_far, int top);

}  // namespace vantrel

#endif  // VANTREL_LIVE_H
