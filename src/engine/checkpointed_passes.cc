#include "checkpointed_passes.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "step_progress.h"

namespace vantrel {
namespace {

constexpr double kFullTableBytes = 8.0 * 1024 * 1024;  // below this, all forward rows are kept in one segment
constexpr double kRowBudgetBytes = 896.0 * 1024 * 1024;  // rows of several workers, checkpoints included
constexpr double kParallelWork = 2e7;  // node-or-entry steps below which threads cost more than they save

int ceil_div(int a, int b) { return static_cast<int>((static_cast<long long>(a) + b - 1) / b); }

double parallel_bytes(int steps, int nf, int nb, int segment, int workers) {
  const double segments = ceil_div(steps, segment);
  // Forward rows of a segment and a carry row, the backward rows visited,
  // two rows in each walker.
  const double per_worker = static_cast<double>(segment + 3) * nf + (interleaved_steps(nf, nb) + 2.0) * nb;
  return 8.0 * (segments * (nf + nb) + workers * per_worker);
}

}  // namespace

pass_plan plan_passes(int steps, int prefix_nodes, int suffix_nodes, int entries, int max_threads) {
  const int nf = prefix_nodes;
  const int nb = suffix_nodes;
  const bool full_table_fits = 8.0 * steps * nf <= kFullTableBytes;
  pass_plan plan{full_table_fits ? steps : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(steps)))), 1};
  const double work = static_cast<double>(steps) * (static_cast<double>(nf) + nb + entries);
  if (max_threads < 2 || work < kParallelWork) return plan;
  for (int w = max_threads; w >= 2; --w) {
    const int segment = static_cast<int>(std::ceil(std::sqrt(2.0 * steps / w)));
    if (ceil_div(steps, segment) >= w && parallel_bytes(steps, nf, nb, segment, w) <= kRowBudgetBytes) {
      return pass_plan{segment, w};
    }
  }
  return plan;
}

checkpointed_passes::worker_rows::worker_rows(const flat_trie& prefix, const flat_trie& suffix,
                                              std::span<const double> angles, likelihood_model likelihoods, int segment)
    : forward(std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(segment) * prefix.size())),
      carry(prefix.size()),
      backward(std::make_unique_for_overwrite<double[]>(
          static_cast<std::size_t>(interleaved_steps(prefix.size(), suffix.size())) * suffix.size())),
      forward_walker(prefix, angles, likelihoods),
      backward_walker(suffix, angles, likelihoods) {}

checkpointed_passes::checkpointed_passes(const flat_trie& prefix, const flat_trie& suffix,
                                         std::span<const double> angles, likelihood_model likelihoods, const pass_plan& plan)
    : prefix_(prefix),
      suffix_(suffix),
      angles_(angles),
      likelihoods_(likelihoods),
      plan_(plan),
      steps_(static_cast<int>(angles.size())),
      segments_(ceil_div(steps_, plan.segment)) {
  const std::size_t nf = prefix.size();
  const std::size_t nb = suffix.size();
  backward_checkpoints_ = std::make_unique_for_overwrite<double[]>(segments_ * nb);
  if (plan_.workers > 1) forward_checkpoints_ = std::make_unique_for_overwrite<double[]>(segments_ * nf);
  unit_forward_.assign(nf, 0.0);
  unit_forward_[0] = 1.0;
  backward_start_.resize(nb);
  forward_totals_.assign(steps_, 0.0);
  backward_totals_.assign(steps_, 0.0);
  segment_order_.resize(segments_);
  for (int s = 0; s < segments_; ++s) segment_order_[s] = s;
  // A segment can be visited once the forward pass has reached its first
  // step and the backward pass its last.
  std::stable_sort(segment_order_.begin(), segment_order_.end(), [this](int a, int b) {
    return std::max(segment_first(a), steps_ - 1 - segment_last(a)) <
           std::max(segment_first(b), steps_ - 1 - segment_last(b));
  });
  for (int w = 0; w < plan_.workers; ++w) {
    workers_.push_back(std::make_unique<worker_rows>(prefix, suffix, angles, likelihoods, plan_.segment));
  }
}

int checkpointed_passes::segment_last(int s) const { return std::min(segment_first(s + 1), steps_) - 1; }

double* checkpointed_passes::backward_checkpoint(int s) {
  return &backward_checkpoints_[static_cast<std::size_t>(s) * suffix_.size()];
}

const double* checkpointed_passes::forward_checkpoint(int s) const {
  return s == 0 ? unit_forward_.data() : &forward_checkpoints_[static_cast<std::size_t>(s) * prefix_.size()];
}

// backward[T-1] is 1 at the root; backward[t] follows from backward[t+1]
// weighted by observation t+1. Only the segments' last rows and row 0 stay.
// Like the forward pass it allocates nothing, so the two passes can run side
// by side with nothing to throw.
void checkpointed_passes::run_backward_pass() {
  double* passing = workers_[0]->backward.get();  // worker 0 visits only after this pass
  trie_walker& walker = workers_[0]->backward_walker;
  double* row = backward_checkpoint(segments_ - 1);
  std::fill_n(row, suffix_.size(), 0.0);
  row[0] = 1.0;
  publish(backward_reached_, steps_ - 1);
  if (steps_ > 1) {
    walker.start(row, steps_ - 1);
    backward_totals_[steps_ - 1] = walker.total();
  }
  for (int t = steps_ - 2; t >= 0; --t) {
    const int s = t / plan_.segment;
    row = t == segment_last(s) ? backward_checkpoint(s) : passing;
    walker.step(row, t > 0 ? t : -1);
    if (t > 0) backward_totals_[t] = walker.total();
    publish(backward_reached_, t);
  }
  std::copy_n(row, suffix_.size(), backward_start_.begin());
}

// forward[t] from forward[t-1] weighted by observation t-1, kept at each
// segment's first step. Runs with several workers only, in worker 1's rows;
// the last segment's totals are its visitor's to record.
void checkpointed_passes::run_forward_pass() {
  const std::size_t nf = prefix_.size();
  double* passing = workers_[1]->carry.data();
  trie_walker& walker = workers_[1]->forward_walker;
  const int last = segment_first(segments_ - 1);
  if (last > 0) {
    walker.start(unit_forward_.data(), 0);
    forward_totals_[0] = walker.total();
  }
  for (int t = 1; t <= last; ++t) {
    const bool checkpoint = t % plan_.segment == 0;
    double* dest = checkpoint ? &forward_checkpoints_[(t / plan_.segment) * nf] : passing;
    walker.step(dest, t < last ? t : -1);
    if (t < last) forward_totals_[t] = walker.total();
    if (checkpoint) publish(forward_reached_, t);
  }
}

// rows.forward[t - first] = forward[t] for the steps of segment s, from
// forward[first]; with `carry`, rows.carry = forward[last + 1] if there is
// one. In step order (`carry`) and for the last segment, the totals of the
// forward steps made are recorded too.
void checkpointed_passes::fill_forward_rows(worker_rows& rows, int s, const double* forward_first, bool carry) {
  const std::size_t nf = prefix_.size();
  const int first = segment_first(s);
  const int last = segment_last(s);
  const int end = carry && last + 1 < steps_ ? last + 1 : last;  // the last forward row to make
  const bool record = carry || s == segments_ - 1;
  std::copy_n(forward_first, nf, rows.forward.get());
  if (end > first) {
    rows.forward_walker.start(rows.forward.get(), first);
    if (record) forward_totals_[first] = rows.forward_walker.total();
  }
  for (int t = first + 1; t <= end; ++t) {
    double* dest = t <= last ? &rows.forward[(t - first) * nf] : rows.carry.data();
    rows.forward_walker.step(dest, t < end ? t : -1);
    if (record && t < end) forward_totals_[t] = rows.forward_walker.total();
  }
}

// The segment's steps, last first, handed out as many at a time as one
// sweep sums (interleaved_steps).
void checkpointed_passes::visit_segment(worker_rows& rows, int s, const double* forward_first, bool carry,
                                        const steps_visitor& visitor) {
  const std::size_t nf = prefix_.size();
  const std::size_t nb = suffix_.size();
  const int first = segment_first(s);
  const int last = segment_last(s);
  fill_forward_rows(rows, s, forward_first, carry);
  const double* checkpoint = &backward_checkpoints_[static_cast<std::size_t>(s) * nb];
  const int width = interleaved_steps(prefix_.size(), suffix_.size());
  int steps[kInterleaved];
  const double* forward[kInterleaved];
  const double* backward[kInterleaved];
  int count = 0;
  auto add = [&](int t, const double* row) {
    steps[count] = t;
    forward[count] = &rows.forward[(t - first) * nf];
    backward[count] = row;
    if (++count == width || t == first) {
      visitor(count, steps, forward, backward);
      count = 0;
    }
  };
  add(last, checkpoint);
  if (last > first) rows.backward_walker.start(checkpoint, last);
  for (int t = last - 1; t >= first; --t) {
    double* row = &rows.backward[(last - 1 - t) % width * nb];
    rows.backward_walker.step(row, t > first ? t : -1);
    add(t, row);
  }
}

void checkpointed_passes::run(const steps_visitor& visitor, const cancellation* cancel) {
  for (const std::unique_ptr<worker_rows>& rows : workers_) {
    rows->forward_walker.watch(cancel);
    rows->backward_walker.watch(cancel);
  }
  if (plan_.workers > 1) {
    run_in_parallel(visitor);
    return;
  }
  run_backward_pass();
  visit_in_order(visitor);
}

void checkpointed_passes::visit_in_order(const steps_visitor& visitor) {
  worker_rows& rows = *workers_[0];
  for (int s = 0; s < segments_; ++s) {
    visit_segment(rows, s, s == 0 ? unit_forward_.data() : rows.carry.data(), true, visitor);
  }
}

// Takes the next segment not yet taken, in the order they become ready.
void checkpointed_passes::visit_when_ready(worker_rows& rows, const steps_visitor& visitor) {
  for (int k = next_segment_++; k < segments_; k = next_segment_++) {
    const int s = segment_order_[k];
    const int first = segment_first(s);
    const int last = segment_last(s);
    wait_for(forward_reached_, [first](int reached) { return reached >= first; });
    wait_for(backward_reached_, [last](int reached) { return reached <= last; });
    visit_segment(rows, s, forward_checkpoint(s), false, visitor);
  }
}

// Worker 0 (this thread) runs the backward pass, worker 1 the forward pass,
// the others visit from the start; the pass threads join them after.
void checkpointed_passes::run_in_parallel(const steps_visitor& visitor) {
  forward_reached_ = 0;
  backward_reached_ = steps_;
  next_segment_ = 0;
  std::vector<std::jthread> helpers;
  helpers.reserve(plan_.workers);
  bool forward_started = false;
  try {
    helpers.emplace_back([this, &visitor] {
      run_forward_pass();
      visit_when_ready(*workers_[1], visitor);
    });
    forward_started = true;
  } catch (const std::system_error&) {
    // no thread to be had: the forward pass runs after the backward pass
  }
  for (int w = 2; forward_started && w < plan_.workers; ++w) {
    try {
      helpers.emplace_back([this, &visitor, w] { visit_when_ready(*workers_[w], visitor); });
    } catch (const std::system_error&) {
      break;  // the workers started take the segments of the missing ones
    }
  }
  run_backward_pass();
  if (!forward_started) run_forward_pass();
  visit_when_ready(*workers_[0], visitor);
}

}  // namespace vantrel
