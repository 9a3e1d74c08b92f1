#include "checkpointed_passes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

constexpr double kFullTableBytes = 8.0 * 1024 * 1024;  // below this, backward rows are kept, not recomputed
constexpr double kRowBudgetBytes = 1024.0 * 1024 * 1024;  // rows of several workers
constexpr double kParallelWork = 2e7;  // node-or-entry steps below which threads cost more than they save

int ceil_div(int a, int b) { return (a + b - 1) / b; }

double parallel_bytes(int steps, int nf, int nb, int segment, int workers) {
  const double segments = ceil_div(steps, segment);
  // Segment rows, one forward row, and two rows in each walker.
  const double per_worker = static_cast<double>(segment + 1) * nb + 3.0 * nf;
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

checkpointed_passes::worker_rows::worker_rows(const flat_trie& prefix, const flat_trie& suffix,
                                              std::span<const double> angles, double sigma, int segment)
    : segment(static_cast<std::size_t>(segment - 1) * suffix.size()),
      forward(prefix.size()),
      forward_walker(prefix, angles, sigma),
      backward_walker(suffix, angles, sigma) {}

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
  for (int w = 0; w < plan_.workers; ++w) {
    workers_.push_back(std::make_unique<worker_rows>(prefix, suffix, angles, sigma, plan_.segment));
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

// backward[T-1] is 1 at the root; backward[t] follows from backward[t+1]
// weighted by observation t+1. Rows of segment 0 land in worker 0's buffer,
// where its first visit finds them; the others pass through one row.
void checkpointed_passes::run_backward_pass() {
  std::vector<double> passing(suffix_.size());
  trie_walker& walker = workers_[0]->backward_walker;
  double* row = backward_checkpoint(segments_ - 1);
  row[0] = 1.0;
  if (steps_ > 1) walker.start(row, steps_ - 1);
  for (int t = steps_ - 2; t >= 0; --t) {
    const int s = t / plan_.segment;
    row = t == segment_last(s) ? backward_checkpoint(s) : s == 0 ? segment_row(*workers_[0], 0, t) : passing.data();
    walker.step(row, t > 0 ? t : -1);
  }
  std::copy_n(row, suffix_.size(), backward_start_.begin());
  first_segment_ready_ = true;
}

// forward[t] from forward[t-1] weighted by observation t-1, kept at each
// segment's first step.
void checkpointed_passes::run_forward_pass() {
  const std::size_t nf = prefix_.size();
  std::vector<double> passing(nf);
  trie_walker walker(prefix_, angles_, sigma_);
  const int last = segment_first(segments_ - 1);
  if (last > 0) walker.start(unit_forward_.data(), 0);
  for (int t = 1; t <= last; ++t) {
    double* dest = t % plan_.segment == 0 ? &forward_checkpoints_[(t / plan_.segment) * nf] : passing.data();
    walker.step(dest, t < last ? t : -1);
  }
}

void checkpointed_passes::fill_segment(worker_rows& rows, int s) const {
  const int first = segment_first(s);
  const int last = segment_last(s);
  if (last == first) return;
  rows.backward_walker.start(backward_row(rows, s, last), last);
  for (int t = last - 1; t >= first; --t) rows.backward_walker.step(segment_row(rows, s, t), t > first ? t : -1);
}

// Visits segment s from forward[first step]. With `carry` it goes on to
// forward[last step + 1] (if there is one) and returns it.
const double* checkpointed_passes::visit_segment(worker_rows& rows, int s, const double* forward_first, bool carry,
                                                 const step_visitor& visitor) const {
  const int first = segment_first(s);
  const int last = segment_last(s);
  const int end = carry && last + 1 < steps_ ? last + 1 : last;  // the last forward row to make
  const double* forward = forward_first;
  if (end > first) rows.forward_walker.start(forward, first);
  for (int t = first; t <= last; ++t) {
    visitor(t, forward, backward_row(rows, s, t));
    if (t < end) {
      // The walker holds the weighted row, so the row just visited may be overwritten.
      rows.forward_walker.step(rows.forward.data(), t + 1 < end ? t + 1 : -1);
      forward = rows.forward.data();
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
  worker_rows& rows = *workers_[0];
  const double* forward = unit_forward_.data();
  for (int s = 0; s < segments_; ++s) {
    if (s > 0 || !first_segment_ready_) fill_segment(rows, s);
    forward = visit_segment(rows, s, forward, true, visitor);
  }
}

// Worker 0 starts with segment 0, which the backward pass left in its
// buffer; after that every worker takes the next segment not yet taken.
void checkpointed_passes::visit_in_parallel(const step_visitor& visitor) {
  std::atomic<int> next_segment{1};
  auto work = [&](int w) {
    worker_rows& rows = *workers_[w];
    if (w == 0) {
      if (!first_segment_ready_) fill_segment(rows, 0);
      visit_segment(rows, 0, forward_checkpoint(0), false, visitor);
    }
    for (int s = next_segment++; s < segments_; s = next_segment++) {
      fill_segment(rows, s);
      visit_segment(rows, s, forward_checkpoint(s), false, visitor);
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
