// Both passes over a stroke keeping no rows: only the total each step
// divides by, which is all the best word's own paths need to be made again
// (path_rows), and backward[0], which choosing the word needs. A learned
// model's labels need only the backward pass; it runs over groups of words
// (grouped_passes.h), and here only where those cannot decide.
//
// On two threads the forward pass runs on a thread of its own, kept with
// the workspace. (One loop stepping both tries at once gains nothing on one
// thread: a pass step is bound by its loads and multiplications, not by its
// chain of sums.) Each pass's rows and totals are the ones kept_rows and
// checkpointed_passes make, bit for bit.
//
// An object of this class is a workspace: its walkers and rows serve the
// next stroke too, so a decoder keeps a few between calls.
#ifndef VANTREL_STREAMED_PASSES_H
#define VANTREL_STREAMED_PASSES_H

#include <span>
#include <vector>

#include "flat_trie.h"
#include "worker_thread.h"

namespace vantrel {

struct pass_totals {
  // Per observation o, the total of the row weighted by o: the forward
  // pass's for o < T - 1, the backward pass's for o > 0 (0 elsewhere).
  std::vector<double> forward;
  std::vector<double> backward;
  std::vector<double> backward_start;  // backward[0]
};

class streamed_passes {
 public:
  streamed_passes(const flat_trie& prefix, const flat_trie& suffix, likelihood_model likelihoods);
  // Both passes over `angles`; allocates nothing once a stroke as long has
  // been run. Once `cancel` is asked, the passes run out without work
  // (trie_walker::watch) and the totals mean nothing.
  const pass_totals& run(std::span<const double> angles, bool two_threads, const cancellation* cancel = nullptr);
  // The backward pass alone: `forward` is left empty.
  const pass_totals& run_backward(std::span<const double> angles, const cancellation* cancel = nullptr);

 private:
  bool prepare(std::span<const double> angles, bool forward, const cancellation* cancel);

  std::vector<double> forward_unit_;   // forward[0]
  std::vector<double> backward_unit_;  // backward[T-1]
  trie_walker forward_walker_;
  trie_walker backward_walker_;
  pass_totals totals_;
  worker_thread forward_thread_;  // the forward pass's, on two threads
};

}  // namespace vantrel

#endif  // VANTREL_STREAMED_PASSES_H
