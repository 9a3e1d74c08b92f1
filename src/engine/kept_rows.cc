#include "kept_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "step_progress.h"
#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

constexpr double kKeptRowsBytes = 96.0 * 1024 * 1024;  // the rows of one stroke
constexpr double kWorkPerThread = 4e5;  // node-or-entry steps below which one thread does it all
constexpr double kEntryStepCost = 0.35;  // an entry's share of one step's total, in node-steps

}  // namespace

// What the threads of one run share.
struct kept_rows::schedule {
  const entry_view& entries;
  int steps;
  std::atomic<int> forward_done{0};  // forward rows [0, forward_done) exist
  std::atomic<int> backward_from{0};  // backward rows [backward_from, steps) exist
  std::atomic<int> next_group{0};     // groups of step_order_ taken
};

bool kept_rows::fit(int steps, int prefix_nodes, int suffix_nodes, int workers) {
  const double rows = workers > 1 ? static_cast<double>(prefix_nodes) + suffix_nodes : suffix_nodes;
  return 8.0 * steps * rows <= kKeptRowsBytes;
}

int kept_rows::workers_for(int steps, int prefix_nodes, int suffix_nodes, int entries, int max_threads) {
  const double work = static_cast<double>(steps) * (static_cast<double>(prefix_nodes) + suffix_nodes + entries);
  if (work < kWorkPerThread) return 1;
  // Two threads for the passes; the entry totals, at about a third of a
  // node-step an entry, start when the passes are half done, so this many
  // more finish them about as the passes end.
  const double entry_share = kEntryStepCost * entries / std::max(prefix_nodes, suffix_nodes);
  const int helpers = static_cast<int>(std::ceil(2 * entry_share));
  return std::max(1, std::min(max_threads, 2 + helpers));
}

kept_rows::kept_rows(const flat_trie& prefix, const flat_trie& suffix, likelihood_model likelihoods)
    : prefix_(prefix),
      suffix_(suffix),
      likelihoods_(likelihoods),
      forward_walker_(prefix, {}, likelihoods),
      backward_walker_(suffix, {}, likelihoods) {}

namespace {

void reserve_rows(std::unique_ptr<double[]>& rows, int& capacity, int steps, int nodes) {
  if (steps <= capacity) return;
  // Written in full before they are read: not cleared.
  rows = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(steps) * nodes);
  capacity = steps;
}

}  // namespace

void kept_rows::run(std::span<const double> angles, const entry_view& entries, int workers,
                    const cancellation* cancel) {
  const int T = static_cast<int>(angles.size());
  reserve_rows(backward_, backward_capacity_, T, suffix_.size());
  reserve_rows(forward_, forward_capacity_, workers > 1 ? T : 1, prefix_.size());
  totals_.resize(T);
  forward_totals_.assign(T, 0.0);
  backward_totals_.assign(T, 0.0);
  if (static_cast<int>(step_order_.size()) != T) {
    step_order_.resize(T);
    for (int t = 0; t < T; ++t) step_order_[t] = t;
    std::stable_sort(step_order_.begin(), step_order_.end(),
                     [T](int a, int b) { return std::max(a, T - 1 - a) < std::max(b, T - 1 - b); });
  }
  angles_ = angles;
  cancel_ = cancel;
  forward_walker_.use_angles(angles);
  backward_walker_.use_angles(angles);
  forward_walker_.watch(cancel);
  backward_walker_.watch(cancel);
  schedule s{entries, T};
  s.backward_from = T;

  if (workers <= 1) {
    run_backward_pass(s);
    stream_forward_pass(s);
    return;
  }
  std::vector<std::jthread> helpers;
  helpers.reserve(workers - 1);
  try {
    helpers.emplace_back([this, &s] {
      run_backward_pass(s);
      sum_entry_totals(s);
    });
  } catch (const std::system_error&) {
    run_backward_pass(s);  // no thread to be had: the passes one after the other
  }
  for (int w = 2; w < workers; ++w) {
    try {
      helpers.emplace_back([this, &s] { sum_entry_totals(s); });
    } catch (const std::system_error&) {
      break;  // the threads started take the missing ones' steps
    }
  }
  run_forward_pass(s);
  sum_entry_totals(s);
}

// forward[0] is 1 at the root; forward[t] follows from forward[t-1]
// weighted by observation t-1.
void kept_rows::run_forward_pass(schedule& s) {
  const int n = prefix_.size();
  double* row = forward_.get();
  std::fill_n(row, n, 0.0);
  row[0] = 1.0;
  publish(s.forward_done, 1);
  if (s.steps > 1) {
    forward_walker_.start(row, 0);
    forward_totals_[0] = forward_walker_.total();
  }
  for (int t = 1; t < s.steps; ++t) {
    forward_walker_.step(&forward_[static_cast<std::size_t>(t) * n], t < s.steps - 1 ? t : -1);
    if (t < s.steps - 1) forward_totals_[t] = forward_walker_.total();
    publish(s.forward_done, t + 1);
  }
}

// The forward pass in one row, each step's entry total summed as soon as
// the row is made; every backward row exists already.
void kept_rows::stream_forward_pass(schedule& s) {
  const int n = prefix_.size();
  double* row = forward_.get();
  double table[kLikelihoods];
  std::fill_n(row, n, 0.0);
  row[0] = 1.0;
  if (s.steps > 1) {
    forward_walker_.start(row, 0);
    forward_totals_[0] = forward_walker_.total();
  }
  likelihoods_.fill(angles_, 0, table);
  totals_[0] = entry_total(s.entries, row, backward(0), table);
  for (int t = 1; t < s.steps; ++t) {
    forward_walker_.step(row, t < s.steps - 1 ? t : -1);
    if (t < s.steps - 1) forward_totals_[t] = forward_walker_.total();
    likelihoods_.fill(angles_, t, table);
    totals_[t] = cancel_ != nullptr && cancel_->requested() ? 0.0 : entry_total(s.entries, row, backward(t), table);
  }
}

// backward[T-1] is 1 at the root; backward[t] follows from backward[t+1]
// weighted by observation t+1.
void kept_rows::run_backward_pass(schedule& s) {
  const int n = suffix_.size();
  const int T = s.steps;
  double* row = &backward_[static_cast<std::size_t>(T - 1) * n];
  std::fill_n(row, n, 0.0);
  row[0] = 1.0;
  publish(s.backward_from, T - 1);
  if (T > 1) {
    backward_walker_.start(row, T - 1);
    backward_totals_[T - 1] = backward_walker_.total();
  }
  for (int t = T - 2; t >= 0; --t) {
    backward_walker_.step(&backward_[static_cast<std::size_t>(t) * n], t > 0 ? t : -1);
    if (t > 0) backward_totals_[t] = backward_walker_.total();
    publish(s.backward_from, t);
  }
}

// Takes groups of steps in the order their rows come, until none is left.
void kept_rows::sum_entry_totals(schedule& s) {
  const int T = s.steps;
  const int groups = (T + kInterleaved - 1) / kInterleaved;
  double tables[kInterleaved][kLikelihoods];
  const double* forward_rows[kInterleaved];
  const double* backward_rows[kInterleaved];
  double sums[kInterleaved];
  const int width = interleaved_steps(prefix_.size(), suffix_.size());
  for (int g = s.next_group++; g < groups; g = s.next_group++) {
    const int first = g * kInterleaved;
    const int count = std::min(kInterleaved, T - first);
    int lowest = T, highest = -1;
    for (int j = 0; j < count; ++j) {
      const int t = step_order_[first + j];
      lowest = std::min(lowest, t);
      highest = std::max(highest, t);
      likelihoods_.fill(angles_, t, tables[j]);
      forward_rows[j] = forward(t);
      backward_rows[j] = backward(t);
    }
    wait_for(s.forward_done, [highest](int done) { return done > highest; });
    wait_for(s.backward_from, [lowest](int from) { return from <= lowest; });
    if (cancel_ != nullptr && cancel_->requested())
      std::fill_n(sums, count, 0.0);
    else
      entry_totals_by(width, count, s.entries, forward_rows, backward_rows, tables, sums);
    for (int j = 0; j < count; ++j) totals_[step_order_[first + j]] = sums[j];
  }
}

}  // namespace vantrel
