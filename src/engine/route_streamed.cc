// Labels without every step's total: the passes keep no rows
// (streamed_passes), the best word's rows along its two paths are made again
// from the passes' totals, and each step after the first is labelled from
// the best word's own products (label_without_total).
#include <optional>

#include "decode_routes.h"
#include "label_without_total.h"
#include "subnormals_flushed.h"

namespace vantrel {
namespace {

// Node-steps of both passes below which a second thread costs more than it
// saves over the passes one after the other.
constexpr double kTwoPassWork = 4e5;

// The best word, the ranking and the labels from step 0's total alone:
// every later step is labelled from the best word's own products. False
// (and `result` to be discarded) when some step needs its total.
bool choose_and_label_without_totals(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                                     likelihood_model likelihoods, std::span<const double> angles, int top,
                                     const pass_totals& passes, const double* forward_start, row_bounds bounds,
                                     double spread, decode_result& result) {
  double table[kLikelihoods];
  likelihoods.fill(angles, 0, table);
  const entry_view step_zero = step_zero_entries(index, passes.backward_start.data(), suffix.size(), table);
  const double total = entry_total(step_zero, forward_start, passes.backward_start.data(), table);
  const int best = choose_best_word(index, step_zero, forward_start, passes.backward_start.data(), table, total, top, result);
  const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
  return label_without_totals(index, prefix, suffix, likelihoods, angles, own, passes.forward, passes.backward, total,
                              bounds, spread, result);
}

}  // namespace

bool decode_streamed(const decoder_core& d, std::span<const double> angles, const decode_options& options,
                     decode_result& result) {
  const int T = static_cast<int>(angles.size());
  const likelihood_model likelihoods = d.likelihoods();
  std::optional<subnormals_flushed> flushed;
  if (d.states) flushed.emplace();
  const bool two_threads = worker_limit(options.threads) > 1 &&
                           static_cast<double>(T) * (d.prefix_tables.size() + d.suffix_tables.size()) >= kTwoPassWork;
  const workspace_lease<streamed_passes> passes(d.streamed_workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
  // A learned model has no reference to match to the last bit, and its
  // labels need only the order of the best word's products at each step,
  // which a positive factor per step keeps: its forward rows along the
  // word's path are scaled by their own sum at each step (path_rows with
  // no totals), so the forward pass over the whole trie is not made; its
  // products then carry rounding of their own, and near ties defer.
  const pass_totals& totals = d.states ? passes->run_backward(angles, options.cancel)
                                       : passes->run(angles, two_threads, options.cancel);
  throw_if_cancelled(options.cancel);
  return choose_and_label_without_totals(d.spelled->tables(), d.prefix_tables, d.suffix_tables, likelihoods, angles,
                                         options.top, totals, d.forward_start.data(), d.bounds,
                                         d.states ? rounding_spread(T) : 0.0, result);
}

}  // namespace vantrel
