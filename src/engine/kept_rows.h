// Every forward and backward row of a stroke kept, for strokes short enough
// that they fit: no row is computed twice, and the work spreads over
// threads. The forward pass runs on one thread and the backward pass on
// another; each step's entry total needs only that step's two rows, so it
// is summed as soon as both exist, from the middle step outwards, by every
// other thread and by the two pass threads once their passes are done. The
// totals of up to four steps are summed in one sweep over the entries: four
// independent sums, each in entry order, so each is the same double as a
// sum of its own.
//
// An object of this class is a workspace: its rows and walkers are reused
// by the next stroke, so a decoder keeps a few between calls.
#ifndef VANTREL_KEPT_ROWS_H
#define VANTREL_KEPT_ROWS_H

#include <memory>
#include <span>
#include <vector>

#include "entry_weights.h"
#include "flat_trie.h"

namespace vantrel {

class kept_rows {
 public:
  // Whether every row of a stroke of `steps` samples fits the budget for
  // `workers` threads: on one thread only as many as stay near the cache
  // (beyond, segments of rows recomputed cost less than the memory
  // traffic, and strokes decoded side by side each hold their own).
  static bool fit(int steps, int prefix_nodes, int suffix_nodes, int workers);
  // The threads worth using for such a stroke, at most `max_threads`.
  static int workers_for(int steps, int prefix_nodes, int suffix_nodes, int entries, int max_threads);

  kept_rows(const flat_trie& prefix, const flat_trie& suffix, double sigma);

  // Both passes and every step's entry total, on up to `workers` threads.
  // Allocates only when the stroke is longer than any before.
  void run(std::span<const double> angles, const entry_view& entries, int workers);

  const double* forward(int t) const { return &forward_[static_cast<std::size_t>(t) * prefix_.size()]; }
  const double* backward(int t) const { return &backward_[static_cast<std::size_t>(t) * suffix_.size()]; }
  double total(int t) const { return totals_[t]; }

 private:
  struct schedule;
  void run_forward_pass(schedule& s);
  void run_backward_pass(schedule& s);
  void run_passes_together(schedule& s);
  void sum_entry_totals(schedule& s);

  const flat_trie& prefix_;
  const flat_trie& suffix_;
  double sigma_;
  std::span<const double> angles_;
  int capacity_ = 0;  // steps the rows have room for
  std::unique_ptr<double[]> forward_;
  std::unique_ptr<double[]> backward_;
  std::vector<double> totals_;
  std::vector<int> step_order_;  // steps by the time both their rows exist
  trie_walker forward_walker_;
  trie_walker backward_walker_;
};

}  // namespace vantrel

#endif  // VANTREL_KEPT_ROWS_H
