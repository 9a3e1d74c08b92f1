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

constexpr double kKeptRowsBytes = 96.0 * 1024 * 1024;  // both tries' rows of one stroke
constexpr double kKeptRowsOneThreadBytes = 8.0 * 1024 * 1024;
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
  const double bytes = 8.0 * steps * (static_cast<double>(prefix_nodes) + suffix_nodes);
  return bytes <= (workers > 1 ? kKeptRowsBytes : kKeptRowsOneThreadBytes);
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

kept_rows::kept_rows(const flat_trie& prefix, const flat_trie& suffix, double sigma)
    : prefix_(prefix),
      suffix_(suffix),
      sigma_(sigma),
      forward_walker_(prefix, {}, sigma),
      backward_walker_(suffix, {}, sigma) {}

void kept_rows::run(std::span<const double> angles, const entry_view& entries, int workers) {
  const int T = static_cast<int>(angles.size());
  if (T > capacity_) {
    // Written in full before they are read: not cleared.
    forward_ = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(T) * prefix_.size());
    backward_ = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(T) * suffix_.size());
    capacity_ = T;
  }
  totals_.resize(T);
  if (static_cast<int>(step_order_.size()) != T) {
    step_order_.resize(T);
    for (int t = 0; t < T; ++t) step_order_[t] = t;
    std::stable_sort(step_order_.begin(), step_order_.end(),
                     [T](int a, int b) { return std::max(a, T - 1 - a) < std::max(b, T - 1 - b); });
  }
  angles_ = angles;
  forward_walker_.use_angles(angles);
  backward_walker_.use_angles(angles);
  schedule s{entries, T};
  s.backward_from = T;

  if (workers <= 1) {
    run_passes_together(s);
    sum_entry_totals(s);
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
  if (s.steps > 1) forward_walker_.start(row, 0);
  for (int t = 1; t < s.steps; ++t) {
    forward_walker_.step(&forward_[static_cast<std::size_t>(t) * n], t < s.steps - 1 ? t : -1);
    publish(s.forward_done, t + 1);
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
  if (T > 1) backward_walker_.start(row, T - 1);
  for (int t = T - 2; t >= 0; --t) {
    backward_walker_.step(&backward_[static_cast<std::size_t>(t) * n], t > 0 ? t : -1);
    publish(s.backward_from, t);
  }
}

// Both passes on this thread, a forward and a backward step at a time.
void kept_rows::run_passes_together(schedule& s) {
  const int T = s.steps;
  const std::size_t nf = prefix_.size();
  const std::size_t nb = suffix_.size();
  double* forward_first = forward_.get();
  double* backward_last = &backward_[(T - 1) * nb];
  std::fill_n(forward_first, nf, 0.0);
  std::fill_n(backward_last, nb, 0.0);
  forward_first[0] = 1.0;
  backward_last[0] = 1.0;
  if (T > 1) {
    forward_walker_.start(forward_first, 0);
    backward_walker_.start(backward_last, T - 1);
  }
  for (int k = 1; k < T; ++k) {
    const int back = T - 1 - k;
    step_together(forward_walker_, &forward_[k * nf], k < T - 1 ? k : -1, backward_walker_, &backward_[back * nb],
                  back > 0 ? back : -1);
  }
  publish(s.forward_done, T);
  publish(s.backward_from, 0);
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
      fill_likelihood_table(angles_[t], sigma_, tables[j]);
      forward_rows[j] = forward(t);
      backward_rows[j] = backward(t);
    }
    wait_for(s.forward_done, [highest](int done) { return done > highest; });
    wait_for(s.backward_from, [lowest](int from) { return from <= lowest; });
    entry_totals_by(width, count, s.entries, forward_rows, backward_rows, tables, sums);
    for (int j = 0; j < count; ++j) totals_[step_order_[first + j]] = sums[j];
  }
}

}  // namespace vantrel
