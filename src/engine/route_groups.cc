// A learned model's decode without position weights, over the groups of
// its suffix trie (grouped_passes.h).
#include <algorithm>
#include <cmath>

#include "decode_routes.h"
#include "label_without_total.h"
#include "subnormals_flushed.h"
#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

// Whether the best word and the order of the ranked words (`result.top`,
// one more than asked for, to see the next word too) stand apart by more
// than `spread`: weights made another way, within it of the ones here,
// could rank them otherwise. With no ranking asked for, the best word
// against every other start entry of `step_zero`. Weights of 0 rank alike
// either way.
bool ranking_is_clear(const entry_view& step_zero, const double* forward, const double* backward, const double* table,
                      int best, int top, double spread, const decode_result& result) {
  if (!(result.probability > 0)) return true;
  if (top == 0) {
    const double close = entry_product(step_zero, best, forward, backward, table) * (1 - spread);
    for (int i = 0; i < step_zero.num_entries; ++i)
      if (i != best && entry_product(step_zero, i, forward, backward, table) >= close) return false;
    return true;
  }
  for (std::size_t k = 0; k + 1 < result.top.size(); ++k) {
    const double a = result.top[k].probability;
    if (a > 0 && result.top[k + 1].probability >= a * (1 - spread)) return false;
  }
  return true;
}

}  // namespace

// A learned model's decode without position weights: each group's
// backward pass on its own (on up to options.threads threads), the words
// ranked from the groups' step-0 rows, each scaled by its group's
// product of totals, and the best word labelled from its own rows, its
// backward rows made again from its group's totals.
//
// The words' products are the whole trie's pass's to within
// rounding_spread (every value in the normal range): the best word and
// the ranking are taken when they stand apart by more than that, and are
// then the ones that pass gives. A weight is a product over the sum of
// all of them, so the weights agree to within rounding_spread and the
// rounding of that sum (at most words - 1 units in the last place).
// One group is the whole trie: its results are that pass's bit for bit.
grouped_outcome decode_in_groups(const decoder_core& d, std::span<const double> angles, const decode_options& options,
                                 decode_result& result) {
  // Negative or unbounded shares: the bounds on the rounding do not hold.
  if (!std::isfinite(d.bounds.backward)) return grouped_outcome::whole_trie;
  const subnormals_flushed flushed;
  const index_tables& index = d.spelled->tables();
  const likelihood_model model = d.likelihoods();
  const workspace_lease<grouped_workspace> work(d.grouped_workspaces, d.suffix_groups, model, d.suffix_tables.size());
  const std::vector<group_pass>& passes = work->passes.run(angles, worker_limit(options.threads), options.cancel);
  throw_if_cancelled(options.cancel);
  const likelihood_model tables = work->passes.stroke_tables();  // the same values, made once
  const std::vector<double> scales = group_scales(passes);
  double table[kLikelihoods];
  tables.fill(angles, 0, table);
  const auto finite = [](double x) { return std::isfinite(x); };
  if (scales.empty() || !std::all_of(table, table + kLikelihoods, finite)) return grouped_outcome::whole_trie;
  double* start = work->start.data();
  const int words = static_cast<int>(d.start_group.size());
  for (int i = 0; i < words; ++i) {
    const double b = passes[d.start_group[i]].start[d.start_node[i]] * scales[d.start_group[i]];
    if (!std::isfinite(b)) return grouped_outcome::whole_trie;
    start[index.entries.suffix_ids[i]] = b;
  }
  // As step_zero_entries: the start entries alone, with every value finite.
  entry_view step_zero = view_of(index.entries);
  step_zero.num_entries = words;
  const double total = entry_total(step_zero, d.forward_start.data(), start, table);
  const int ranked = options.top > 0 ? options.top + 1 : 0;
  const int best = choose_best_word(index, step_zero, d.forward_start.data(), start, table, total, ranked, result);
  const int T = static_cast<int>(angles.size());
  const double spread = rounding_spread(T);
  if (d.suffix_groups.size() > 1 &&
      !ranking_is_clear(step_zero, d.forward_start.data(), start, table, best, options.top, spread, result))
    return grouped_outcome::whole_trie;
  if (static_cast<int>(result.top.size()) > options.top) result.top.resize(options.top);
  if (!options.labels) return grouped_outcome::decided;
  const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
  return label_without_totals(index, d.prefix_tables, d.suffix_tables, tables, angles, own, {},
                              passes[d.start_group[best]].totals, total, d.bounds, spread, result)
             ? grouped_outcome::decided
             : grouped_outcome::needs_totals;
}

}  // namespace vantrel
