// The forward and backward message rows of a whole stroke, handed out step
// by step without holding T rows per trie.
//
// The backward pass runs first and keeps one row per segment of steps (the
// segment's last step). Each segment is then visited by computing and
// keeping its forward rows, and recomputing its backward rows from the
// segment's checkpoint, last step first, visiting each step as soon as its
// backward row is made: the backward row is read at random by the relation
// entries, so it is the one kept hot; the forward row is read in order.
//
// One worker visits the segments in order, carrying the forward pass from
// one to the next. Several workers also have the forward pass keep a row per
// segment (its first step), so segments are independent and the workers
// take them in any order. Every row is the one the reference passes compute,
// bit for bit.
#ifndef VANTREL_CHECKPOINTED_PASSES_H
#define VANTREL_CHECKPOINTED_PASSES_H

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "flat_trie.h"
#include "step_likelihoods.h"

namespace vantrel {

struct pass_plan {
  int segment = 1;  // steps per segment
  int workers = 1;  // threads visiting segments; 1: this thread, in step order
};

// Segments of ~√T steps (or one segment when its forward rows fit in a few
// megabytes), and up to `max_threads` workers when the work is large enough
// to pay for them and their rows fit.
pass_plan plan_passes(int steps, int prefix_nodes, int suffix_nodes, int entries, int max_threads);

// Called once per step with forward[t] and backward[t]; within a segment
// the steps come last first, and with several workers concurrently.
using step_visitor = std::function<void(int t, const double* forward, const double* backward)>;

class checkpointed_passes {
  // Rows written in full before they are read: left uninitialised, as
  // clearing them would be one more pass over fresh memory.
  using row_storage = std::unique_ptr<double[]>;

 public:
  // Runs the backward pass (and, with several workers, the forward pass
  // beside it). Allocates every buffer the visits use.
  checkpointed_passes(const flat_trie& prefix, const flat_trie& suffix, const step_likelihoods& likelihoods,
                      const pass_plan& plan);

  const double* forward_start() const { return unit_forward_.data(); }    // forward[0]
  const double* backward_start() const { return backward_start_.data(); }  // backward[0]

  // Visits every step; no allocation.
  void visit(const step_visitor& visitor);

 private:
  // What one worker reuses from segment to segment.
  struct worker_rows {
    worker_rows(const flat_trie& prefix, const flat_trie& suffix, const step_likelihoods& likelihoods, int segment);
    row_storage forward;           // forward rows of one segment
    std::vector<double> carry;     // forward row after the segment, for the next one
    std::vector<double> backward;  // the backward row being visited
    trie_walker forward_walker;
    trie_walker backward_walker;
  };

  int segment_first(int s) const { return s * plan_.segment; }
  int segment_last(int s) const;
  double* backward_checkpoint(int s);
  const double* forward_checkpoint(int s) const;
  void run_backward_pass();
  void run_forward_pass();
  void fill_forward_rows(worker_rows& rows, int s, const double* forward_first, bool carry) const;
  void visit_segment(worker_rows& rows, int s, const double* forward_first, bool carry,
                     const step_visitor& visitor) const;
  void visit_in_order(const step_visitor& visitor);
  void visit_in_parallel(const step_visitor& visitor);

  const flat_trie& prefix_;
  const flat_trie& suffix_;
  pass_plan plan_;
  int steps_;
  int segments_;
  row_storage backward_checkpoints_;  // segment s: backward[segment_last(s)]
  row_storage forward_checkpoints_;   // segment s: forward[segment_first(s)], several workers only
  std::vector<double> unit_forward_;
  std::vector<double> backward_start_;
  std::vector<std::unique_ptr<worker_rows>> workers_;
};

}  // namespace vantrel

#endif  // VANTREL_CHECKPOINTED_PASSES_H
