// The forward and backward message rows of a whole stroke, handed out a few
// steps at a time without holding T rows per trie: for every step's entry
// total when the rows of kept_rows would not fit.
//
// Each pass keeps one row per segment of steps: the backward pass the
// segment's last step, the forward pass (with several workers) its first.
// A segment is visited by computing and keeping its forward rows from its
// checkpoint, and recomputing its backward rows from its own checkpoint,
// last step first, handing out a few steps at once (interleaved_steps): the
// backward row is read at random by the relation entries, so it is the one
// kept hot; the forward row is read in order.
//
// One worker runs the backward pass and then visits the segments in order,
// carrying the forward pass from one to the next. With several, the
// backward pass runs on one thread and the forward pass on another, and
// every segment is visited as soon as both its checkpoints exist, middle
// segments first, by the other workers and then by the two pass threads.
// Each pass records the total it divides each step by, so that the rows of
// any one path can be made again (path_rows). Every row is the one the
// reference passes compute, bit for bit.
#ifndef VANTREL_CHECKPOINTED_PASSES_H
#define VANTREL_CHECKPOINTED_PASSES_H

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "entry_weights.h"
#include "flat_trie.h"

namespace vantrel {

struct pass_plan {
  int segment = 1;  // steps per segment
  int workers = 1;  // threads; 1: this thread, in step order
};

// Segments of ~√T steps (or one segment when its forward rows fit in a few
// megabytes), and up to `max_threads` workers when the work is large enough
// to pay for them and their rows fit a fixed budget.
pass_plan plan_passes(int steps, int prefix_nodes, int suffix_nodes, int entries, int max_threads);

// Called with `count` (1 to interleaved_steps) steps and their rows: steps[j],
// forward[j], backward[j]. Every step comes once; with several workers the
// calls come concurrently.
using steps_visitor =
    std::function<void(int count, const int* steps, const double* const* forward, const double* const* backward)>;

class checkpointed_passes {
  // Rows written in full before they are read: left uninitialised, as
  // clearing them would be one more pass over fresh memory.
  using row_storage = std::unique_ptr<double[]>;

 public:
  // Allocates every buffer the run uses.
  checkpointed_passes(const flat_trie& prefix, const flat_trie& suffix, std::span<const double> angles,
                      likelihood_model likelihoods, const pass_plan& plan);

  // Runs both passes and visits every step; allocates nothing. Once
  // `cancel` is asked, the passes run out without work, their rows are
  // zeros, and the visitor should skip its work too.
  void run(const steps_visitor& visitor, const cancellation* cancel = nullptr);

  const double* backward_start() const { return backward_start_.data(); }  // backward[0], after run()
  // After run(): per observation o, the total of the row weighted by o
  // (the forward pass's for o < T - 1, the backward pass's for o > 0).
  std::span<const double> forward_totals() const { return forward_totals_; }
  std::span<const double> backward_totals() const { return backward_totals_; }

 private:
  // What one worker reuses from segment to segment.
  struct worker_rows {
    worker_rows(const flat_trie& prefix, const flat_trie& suffix, std::span<const double> angles, likelihood_model likelihoods,
                int segment);
    row_storage forward;           // forward rows of one segment
    std::vector<double> carry;     // forward row after the segment, for the next one
    row_storage backward;          // the backward rows being visited, interleaved_steps of them
    trie_walker forward_walker;
    trie_walker backward_walker;
  };

  int segment_first(int s) const { return s * plan_.segment; }
  int segment_last(int s) const;
  double* backward_checkpoint(int s);
  const double* forward_checkpoint(int s) const;
  void run_backward_pass();
  void run_forward_pass();
  void fill_forward_rows(worker_rows& rows, int s, const double* forward_first, bool carry);
  void visit_segment(worker_rows& rows, int s, const double* forward_first, bool carry,
                     const steps_visitor& visitor);
  void visit_in_order(const steps_visitor& visitor);
  void visit_when_ready(worker_rows& rows, const steps_visitor& visitor);
  void run_in_parallel(const steps_visitor& visitor);

  const flat_trie& prefix_;
  const flat_trie& suffix_;
  std::span<const double> angles_;
  likelihood_model likelihoods_;
  pass_plan plan_;
  int steps_;
  int segments_;
  row_storage backward_checkpoints_;  // segment s: backward[segment_last(s)]
  row_storage forward_checkpoints_;   // segment s: forward[segment_first(s)], several workers only
  std::vector<double> unit_forward_;
  std::vector<double> backward_start_;
  std::vector<double> forward_totals_;
  std::vector<double> backward_totals_;
  std::vector<int> segment_order_;  // by the time both checkpoints exist
  std::vector<std::unique_ptr<worker_rows>> workers_;
  std::atomic<int> forward_reached_{0};   // forward rows up to this step made (checkpoints stored)
  std::atomic<int> backward_reached_{0};  // backward rows down to this step made
  std::atomic<int> next_segment_{0};      // of segment_order_, taken
};

}  // namespace vantrel

#endif  // VANTREL_CHECKPOINTED_PASSES_H
