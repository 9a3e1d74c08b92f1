// Both passes over a stroke keeping no rows: only the total each step
// divides by, which is all the best word's own paths need to be made again
// (path_rows), and backward[0], which choosing the word needs.
//
// On two threads the forward pass runs on a thread of its own. (One loop
// stepping both tries at once gains nothing on one thread: a pass step is
// bound by its loads and multiplications, not by its chain of sums.) Each
// pass's rows and totals are the ones kept_rows and checkpointed_passes
// make, bit for bit.
#ifndef VANTREL_STREAMED_PASSES_H
#define VANTREL_STREAMED_PASSES_H

#include <span>
#include <vector>

#include "flat_trie.h"

namespace vantrel {

struct pass_totals {
  // Per observation o, the total of the row weighted by o: the forward
  // pass's for o < T - 1, the backward pass's for o > 0 (0 elsewhere).
  std::vector<double> forward;
  std::vector<double> backward;
  std::vector<double> backward_start;  // backward[0]
};

pass_totals run_streamed_passes(const flat_trie& prefix, const flat_trie& suffix, std::span<const double> angles,
                                likelihood_model likelihoods, bool two_threads);

}  // namespace vantrel

#endif  // VANTREL_STREAMED_PASSES_H
