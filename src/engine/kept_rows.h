// The rows of a stroke short enough that they fit, none computed twice, for
// what needs every step's entry total: position weights, and labels the
// best word's own products could not decide.
//
// On one thread the backward pass keeps every row, and the forward pass
// then streams through the steps in order, summing each step's entry total
// from its row, still hot, and the kept backward row. On several, both
// passes keep every row, the forward pass on one thread and the backward
// pass on another; each step's entry total needs only that step's two
// rows, so it is summed as soon as both exist, middle steps first, by the
// other threads and then by the two pass threads once their passes are
// done, several steps to a sweep while their rows fit the cache
// (entry_totals_by).
//
// Either way the passes record the total each step divides by, so the rows
// along any one word's paths can be made again (path_rows).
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
  // Whether the rows of a stroke of `steps` samples fit the budget for
  // `workers` threads.
  static bool fit(int steps, int prefix_nodes, int suffix_nodes, int workers);
  // The threads worth using for such a stroke, at most `max_threads`.
  static int workers_for(int steps, int prefix_nodes, int suffix_nodes, int entries, int max_threads);

  kept_rows(const flat_trie& prefix, const flat_trie& suffix, likelihood_model likelihoods);

  // Both passes and every step's entry total, on up to `workers` threads.
  // Allocates only when the stroke is longer than any before. Once `cancel`
  // is asked, the rest runs out without work and the totals mean nothing.
  void run(std::span<const double> angles, const entry_view& entries, int workers,
           const cancellation* cancel = nullptr);

  const double* backward(int t) const { return &backward_[static_cast<std::size_t>(t) * suffix_.size()]; }
  double total(int t) const { return totals_[t]; }
  // Per observation o, the total of the row weighted by o (the forward
  // pass's for o < T - 1, the backward pass's for o > 0).
  std::span<const double> forward_totals() const { return forward_totals_; }
  std::span<const double> backward_totals() const { return backward_totals_; }

 private:
  struct schedule;
  const double* forward(int t) const { return &forward_[static_cast<std::size_t>(t) * prefix_.size()]; }
  void run_forward_pass(schedule& s);
  void run_backward_pass(schedule& s);
  void stream_forward_pass(schedule& s);
  void sum_entry_totals(schedule& s);

  const flat_trie& prefix_;
  const flat_trie& suffix_;
  likelihood_model likelihoods_;
  std::span<const double> angles_;
  const cancellation* cancel_ = nullptr;
  int forward_capacity_ = 0;  // steps the rows have room for
  int backward_capacity_ = 0;
  std::unique_ptr<double[]> forward_;
  std::unique_ptr<double[]> backward_;
  std::vector<double> totals_;
  std::vector<double> forward_totals_;
  std::vector<double> backward_totals_;
  std::vector<int> step_order_;  // steps by the time both their rows exist
  trie_walker forward_walker_;
  trie_walker backward_walker_;
};

}  // namespace vantrel

#endif  // VANTREL_KEPT_ROWS_H
