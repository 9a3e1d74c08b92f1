#include "checkpointed_passes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

constexpr double kFullTableBytes = 256.0 * 1024 * 1024;  // below this, backward rows are kept, not recomputed
constexpr double kRowBudgetBytes = 1024.0 * 1024 * 1024;  // rows of several workers
constexpr double kParallelWork = 2e7;  // node-or-entry steps below which threads cost more than they save

int ceil_div(int a, int b) { return (a + b - 1) / b; }

double parallel_bytes(int steps, int nf, int nb, int segment, int workers) {
  const double segments = ceil_div(steps, segment);
  const double per_worker = static_cast<double>(segment - 1) * nb + 2.0 * nf + std::max(nf, nb);
  return 8.0 * (segments * (nf + nb) + workers * per_worker);
}

}  // namespace

pass_plan plan_passes(int steps, int prefix_nodes, int suffix_nodes, int entries, int max_threads) {
  const int nf = prefix_nodes;
  const int nb = suffix_nodes;
  const bool full_table_fits = 8.0 * steps * nb <= kFullTableBytes;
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

checkpointed_passes::checkpointed_passes(const flat_trie& prefix, const flat_trie& suffix,
                                         std::span<const double> angles, double sigma, const pass_plan& plan)
    : prefix_(prefix),
      suffix_(suffix),
      angles_(angles),
      sigma_(sigma),
      plan_(plan),
      steps_(static_cast<int>(angles.size())),
      segments_(ceil_div(steps_, plan.segment)) {
  const std::size_t nf = prefix.size();
  const std::size_t nb = suffix.size();
  backward_checkpoints_.assign(segments_ * nb, 0.0);
  if (plan_.workers > 1) forward_checkpoints_.assign(segments_ * nf, 0.0);
  unit_forward_.assign(nf, 0.0);
  unit_forward_[0] = 1.0;
  backward_start_.resize(nb);
  workers_.resize(plan_.workers);
  for (worker_rows& rows : workers_) {
    rows.segment.resize((plan_.segment - 1) * nb);
    rows.forward.resize(2 * nf);
    rows.scratch.resize(std::max(nf, nb));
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

const double* checkpointed_passes::forward_checkpoint(int s) const {
  return s == 0 ? unit_forward_.data() : &forward_checkpoints_[static_cast<std::size_t>(s) * prefix_.size()];
}

double* checkpointed_passes::segment_row(worker_rows& rows, int s, int t) const {
  return &rows.segment[static_cast<std::size_t>(t - segment_first(s)) * suffix_.size()];
}

const double* checkpointed_passes::backward_row(const worker_rows& rows, int s, int t) const {
  if (t == segment_last(s)) return &backward_checkpoints_[static_cast<std::size_t>(s) * suffix_.size()];
  return &rows.segment[static_cast<std::size_t>(t - segment_first(s)) * suffix_.size()];
}

// dest = the row after `source`, which was weighted by observation `observation`.
void checkpointed_passes::advance(const flat_trie& trie, int observation, const double* source, double* scratch,
                                  double* dest) const {
  double table[256];
  fill_likelihood_table(angles_[observation], sigma_, table);
  advance_row(trie, table, source, scratch, dest);
}

// backward[T-1] is 1 at the root; backward[t] follows from backward[t+1] and
// observation t+1. Rows of segment 0 land in worker 0's buffer, where its
// first visit finds them.
void checkpointed_passes::run_backward_pass() {
  const std::size_t nb = suffix_.size();
  std::vector<double> passing(2 * nb);
  std::vector<double> scratch(nb);
  const double* previous = nullptr;
  for (int t = steps_ - 1; t >= 0; --t) {
    const int s = t / plan_.segment;
    double* dest = t == segment_last(s) ? backward_checkpoint(s)
                   : s == 0             ? segment_row(workers_[0], 0, t)
                                        : &passing[(t & 1) * nb];
    if (t == steps_ - 1) {
      dest[0] = 1.0;
    } else {
      advance(suffix_, t + 1, previous, scratch.data(), dest);
    }
    previous = dest;
  }
  std::copy_n(previous, nb, backward_start_.begin());
  first_segment_ready_ = true;
}

// forward[t+1] from forward[t] and observation t, kept at each segment's
// first step.
void checkpointed_passes::run_forward_pass() {
  const std::size_t nf = prefix_.size();
  std::vector<double> passing(2 * nf);
  std::vector<double> scratch(nf);
  const double* previous = unit_forward_.data();
  for (int t = 1; t <= segment_first(segments_ - 1); ++t) {
    double* dest = t % plan_.segment == 0 ? &forward_checkpoints_[(t / plan_.segment) * nf] : &passing[(t & 1) * nf];
    advance(prefix_, t - 1, previous, scratch.data(), dest);
    previous = dest;
  }
}

void checkpointed_passes::fill_segment(worker_rows& rows, int s) const {
  for (int t = segment_last(s) - 1; t >= segment_first(s); --t) {
    advance(suffix_, t + 1, backward_row(rows, s, t + 1), rows.scratch.data(), segment_row(rows, s, t));
  }
}

// Visits segment s from forward[first step]; returns the last forward row
// made: forward[last step + 1] when `carry`, else forward[last step].
const double* checkpointed_passes::visit_segment(worker_rows& rows, int s, const double* forward_first, bool carry,
                                                 const step_visitor& visitor) const {
  const std::size_t nf = prefix_.size();
  const double* forward = forward_first;
  const int last = segment_last(s);
  for (int t = segment_first(s); t <= last; ++t) {
    visitor(t, forward, backward_row(rows, s, t));
    if ((t < last || carry) && t + 1 < steps_) {
      double* next = &rows.forward[rows.turn * nf];
      rows.turn ^= 1;
      advance(prefix_, t, forward, rows.scratch.data(), next);
      forward = next;
    }
  }
  return forward;
}

void checkpointed_passes::visit(const step_visitor& visitor) {
  if (plan_.workers > 1) {
    visit_in_parallel(visitor);
  } else {
    visit_in_order(visitor);
  }
  first_segment_ready_ = false;  // later segments have overwritten it
}

void checkpointed_passes::visit_in_order(const step_visitor& visitor) {
  const double* forward = unit_forward_.data();
  for (int s = 0; s < segments_; ++s) {
    if (s > 0 || !first_segment_ready_) fill_segment(workers_[0], s);
    forward = visit_segment(workers_[0], s, forward, true, visitor);
  }
}

// Worker 0 starts with segment 0, which the backward pass left in its
// buffer; after that every worker takes the next segment not yet taken.
void checkpointed_passes::visit_in_parallel(const step_visitor& visitor) {
  std::atomic<int> next_segment{1};
  auto work = [&](int w) {
    if (w == 0) {
      if (!first_segment_ready_) fill_segment(workers_[0], 0);
      visit_segment(workers_[0], 0, forward_checkpoint(0), false, visitor);
    }
    for (int s = next_segment++; s < segments_; s = next_segment++) {
      fill_segment(workers_[w], s);
      visit_segment(workers_[w], s, forward_checkpoint(s), false, visitor);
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
