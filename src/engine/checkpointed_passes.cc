#include "checkpointed_passes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

constexpr double kFullTableBytes = 8.0 * 1024 * 1024;  // below this, all forward rows are kept in one segment
constexpr double kRowBudgetBytes = 1024.0 * 1024 * 1024;  // rows of several workers
constexpr double kParallelWork = 2e7;  // node-or-entry steps below which threads cost more than they save

int ceil_div(int a, int b) { return static_cast<int>((static_cast<long long>(a) + b - 1) / b); }

double parallel_bytes(int steps, int nf, int nb, int segment, int workers) {
  const double segments = ceil_div(steps, segment);
  // Forward rows of a segment and a carry row, a backward row, two rows in each walker.
  const double per_worker = static_cast<double>(segment + 3) * nf + 3.0 * nb;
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
                                              const step_likelihoods& likelihoods, int segment)
    : forward(std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(segment) * prefix.size())),
      carry(prefix.size()),
      backward(suffix.size()),
      forward_walker(prefix, likelihoods),
      backward_walker(suffix, likelihoods) {}

checkpointed_passes::checkpointed_passes(const flat_trie& prefix, const flat_trie& suffix,
                                         const step_likelihoods& likelihoods, const pass_plan& plan)
    : prefix_(prefix),
      suffix_(suffix),
      plan_(plan),
      steps_(likelihoods.steps()),
      segments_(ceil_div(steps_, plan.segment)) {
  const std::size_t nf = prefix.size();
  const std::size_t nb = suffix.size();
  backward_checkpoints_ = std::make_unique_for_overwrite<double[]>(segments_ * nb);
  if (plan_.workers > 1) forward_checkpoints_ = std::make_unique_for_overwrite<double[]>(segments_ * nf);
  unit_forward_.assign(nf, 0.0);
  unit_forward_[0] = 1.0;
  backward_start_.resize(nb);
  for (int w = 0; w < plan_.workers; ++w) {
    workers_.push_back(std::make_unique<worker_rows>(prefix, suffix, likelihoods, plan_.segment));
  }
  if (plan_.workers == 1) {
    run_backward_pass();
    return;
  }
  std::thread forward;
  try {
    forward = std::thread([this] { run_forward_pass(); });
  } catch (const std::system_error&) {
    run_forward_pass();  // no thread to be had: the same rows, one after the other
  }
  run_backward_pass();
  if (forward.joinable()) forward.join();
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
  double* passing = workers_[0]->backward.data();
  trie_walker& walker = workers_[0]->backward_walker;
  double* row = backward_checkpoint(segments_ - 1);
  std::fill_n(row, suffix_.size(), 0.0);
  row[0] = 1.0;
  if (steps_ > 1) walker.start(row, steps_ - 1);
  for (int t = steps_ - 2; t >= 0; --t) {
    const int s = t / plan_.segment;
    row = t == segment_last(s) ? backward_checkpoint(s) : passing;
    walker.step(row, t > 0 ? t : -1);
  }
  std::copy_n(row, suffix_.size(), backward_start_.begin());
}

// forward[t] from forward[t-1] weighted by observation t-1, kept at each
// segment's first step. Runs with several workers only, in worker 1's rows.
void checkpointed_passes::run_forward_pass() {
  const std::size_t nf = prefix_.size();
  double* passing = workers_[1]->carry.data();
  trie_walker& walker = workers_[1]->forward_walker;
  const int last = segment_first(segments_ - 1);
  if (last > 0) walker.start(unit_forward_.data(), 0);
  for (int t = 1; t <= last; ++t) {
    double* dest = t % plan_.segment == 0 ? &forward_checkpoints_[(t / plan_.segment) * nf] : passing;
    walker.step(dest, t < last ? t : -1);
  }
}

// rows.forward[t - first] = forward[t] for the steps of segment s, from
// forward[first]; with `carry`, rows.carry = forward[last + 1] if there is one.
void checkpointed_passes::fill_forward_rows(worker_rows& rows, int s, const double* forward_first, bool carry) const {
  const std::size_t nf = prefix_.size();
  const int first = segment_first(s);
  const int last = segment_last(s);
  const int end = carry && last + 1 < steps_ ? last + 1 : last;  // the last forward row to make
  std::copy_n(forward_first, nf, rows.forward.get());
  if (end > first) rows.forward_walker.start(rows.forward.get(), first);
  for (int t = first + 1; t <= end; ++t) {
    double* dest = t <= last ? &rows.forward[(t - first) * nf] : rows.carry.data();
    rows.forward_walker.step(dest, t < end ? t : -1);
  }
}

void checkpointed_passes::visit_segment(worker_rows& rows, int s, const double* forward_first, bool carry,
                                        const step_visitor& visitor) const {
  const std::size_t nf = prefix_.size();
  const int first = segment_first(s);
  const int last = segment_last(s);
  fill_forward_rows(rows, s, forward_first, carry);
  const double* checkpoint = &backward_checkpoints_[static_cast<std::size_t>(s) * suffix_.size()];
  visitor(last, &rows.forward[(last - first) * nf], checkpoint);
  if (last > first) rows.backward_walker.start(checkpoint, last);
  for (int t = last - 1; t >= first; --t) {
    rows.backward_walker.step(rows.backward.data(), t > first ? t : -1);
    visitor(t, &rows.forward[(t - first) * nf], rows.backward.data());
  }
}

void checkpointed_passes::visit(const step_visitor& visitor) {
  if (plan_.workers > 1) {
    visit_in_parallel(visitor);
  } else {
    visit_in_order(visitor);
  }
}

void checkpointed_passes::visit_in_order(const step_visitor& visitor) {
  worker_rows& rows = *workers_[0];
  for (int s = 0; s < segments_; ++s) {
    visit_segment(rows, s, s == 0 ? unit_forward_.data() : rows.carry.data(), true, visitor);
  }
}

// Every worker takes the next segment not yet taken.
void checkpointed_passes::visit_in_parallel(const step_visitor& visitor) {
  std::atomic<int> next_segment{0};
  auto work = [&](int w) {
    for (int s = next_segment++; s < segments_; s = next_segment++) {
      visit_segment(*workers_[w], s, forward_checkpoint(s), false, visitor);
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(plan_.workers);
  for (int w = 1; w < plan_.workers; ++w) {
    try {
      helpers.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;  // the workers started take the segments of the missing ones
    }
  }
  work(0);
  for (std::thread& h : helpers) h.join();
}

}  // namespace vantrel
