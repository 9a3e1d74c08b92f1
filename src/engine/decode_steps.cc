/*
 * Turns the scaled rows left by a forward and a backward trie pass into a decode result: the best
 * word, its probability, the ranking, and one label per step. The word comes first, from step 0
 * alone; its entries then fix one path through each trie, the rows along those paths are made
 * again, and each step is labelled from them. choose_and_label does all of this when each step's
 * total is known, while label_without_totals takes the word's entries from its caller and compares
 * bare products, giving up when a step can't be settled that way.
 */
#include "decode_steps.h"

#include <algorithm>
#include <cmath>

#include "label_without_total.h"
#include "vantrel/available_cores.h"

namespace vantrel {
namespace {

// The label of step t: the best word's strongest entry, among weights
// normalised over every entry (rounding can make distinct products equal
// after division); and with `position_weights`, the word's weights there.
// forward[p] and backward[p] are the rows at the nodes of the word's
// position p.
void label_step(const index_tables& index, std::span<const int> own, int t, const double* forward,
                const double* backward, const double* table, double total, bool position_weights,
                decode_result& result) {
  // Used only as the row stride of position_weights, so result.word must already be set when those
  // are asked for.
  const std::size_t width = result.word.size();
  // Entry 0 stands when no weight exceeds 0.0. The comparison below is strict, so the first of
  // equal weights wins and a NaN never does.
  int pick = 0;
  double pick_weight = 0.0;
  for (int i : own) {
    const int p = index.entries.position_of_entry[i];
    // The cast keeps a label above 127 from becoming a negative index where char is signed.
    const unsigned char label = static_cast<unsigned char>(index.entries.labels[i]);
    // entry_weight, with the rows read at the word's own nodes
    const double w = table[label] * (backward[p] * forward[p]) / total;
    if (w > pick_weight) {
      pick_weight = w;
      pick = i;
    }
    // A total of 0 gives 0/0 here; the NaN is stored as 0.0 so that callers read plain numbers.
    if (position_weights) result.position_weights[t * width + p] = std::isnan(w) ? 0.0 : w;
  }
  result.labels[t] = index.entries.labels[pick];
}

// The rows of one trie along the best word's path, by step and position
// (position 0 is '^'): the prefix trie's path runs root first from
// position 0, the suffix trie's from the last position.
std::vector<double> rows_by_position(const flat_trie& trie, const index_tables& index, std::span<const int> own,
                                     std::span<const double> angles, likelihood_model likelihoods, std::span<const double> totals,
                                     bool suffix) {
  const std::size_t length = own.size();
  std::vector<int> path(length);
  for (int i : own) {
    const std::size_t p = index.entries.position_of_entry[i];
    // path_rows wants the path root first, and the suffix root sits at the last position. With
    // length 4, position 3 goes to path[0] and position 0 to path[3].
    path[suffix ? length - 1 - p : p] = suffix ? index.entries.suffix_ids[i] : index.entries.prefix_ids[i];
  }
  std::vector<double> rows = path_rows(trie, path, angles, likelihoods, totals, suffix);
  // Suffix rows come back last position first, so each step's row is turned round; after this both
  // tries' rows are indexed by the same p.
  if (suffix)
    for (std::size_t t = 0; t < angles.size(); ++t) std::reverse(&rows[t * length], &rows[t * length] + length);
  return rows;
}

// The best word's own entries, and both passes' rows at its nodes by step
// and position.
struct best_word_rows {
  std::span<const int> own;
  std::vector<double> forward;
  std::vector<double> backward;
};

// The best word and the ranking, from step 0's total over `step_zero`
// (step_zero_entries) and its likelihoods `table`, and the best word's rows.
best_word_rows choose_word(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                           likelihood_model likelihoods, std::span<const double> angles, int top,
                           const step_totals& totals, const entry_view& step_zero, const double* table,
                           decode_result& result) {
  // Step 0 has to run first: it fills result.word and yields the entry whose word decides which
  // rows are worth making.
  const int best = choose_best_word(index, step_zero, totals.forward_start, totals.backward_start, table,
                                    totals.entries[0], top, result);
  const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
  return {own, rows_by_position(prefix, index, own, angles, likelihoods, totals.forward, false),
          rows_by_position(suffix, index, own, angles, likelihoods, totals.backward, true)};
}

}  // namespace

// Zero and negative requests both mean the available cores, and the result is at least 1 even if
// that count is not.
int worker_limit(int threads) { return std::max(1, threads > 0 ? threads : available_cores()); }

entry_view step_zero_entries(const index_tables& index, const double* backward, int backward_nodes,
                             const double* table) {
  entry_view rel = view_of(index.entries);
  const auto finite = [](double x) { return std::isfinite(x); };
  // The finite test matters because 0 times infinity is NaN, which would spread into the total;
  // skipping entries is only equal to reading them when that can't happen.
  if (std::all_of(backward, backward + backward_nodes, finite) && std::all_of(table, table + kLikelihoods, finite))
    rel.num_entries = static_cast<int>(index.words.size());
  return rel;
}

// Appends to result.top without clearing it, so the caller passes a fresh result. With no positive
// weight the answer is entry 0's word with probability 0.
int choose_best_word(const index_tables& index, const entry_view& rel, const double* forward, const double* backward,
                     const double* table, double total, int top, decode_result& result) {
  int best = 0;
  double best_weight = 0.0;
  for (int i = 0; i < rel.num_entries; ++i) {
    const double w = entry_weight(rel, i, forward, backward, table, total);
    if (w > best_weight) {
      best_weight = w;
      best = i;
    }
    // Prefix node 0 is the root, so this picks out one entry per word, kept with its entry number.
    if (top > 0 && rel.prefix_ids[i] == 0) result.top.push_back({index.words[index.entries.word_of_entry[i]], w, i});
  }
  result.word = index.words[index.entries.word_of_entry[best]];
  result.probability = best_weight;
  // No entry has weight: every weight above is 0/0.
  result.fits = total > 0;
  // Must come before the sort: NaN compares false with everything, which breaks the ordering that
  // sorting requires.
  if (!result.fits)
    for (word_probability& w : result.top) w.probability = 0.0;
  // Stability keeps equal probabilities in entry order, matching the first-wins rule of the best
  // word.
  std::stable_sort(result.top.begin(), result.top.end(), [](const word_probability& a, const word_probability& b) {
    return a.probability > b.probability;
  });
  if (static_cast<int>(result.top.size()) > top) result.top.resize(top);
  return best;
}

int choose_best_word(const index_tables& index, const double* forward, const double* backward, int backward_nodes,
                     std::span<const double> angles, likelihood_model likelihoods, int top, decode_result& result) {
  double table[256];
  likelihoods.fill(angles, 0, table);
  const entry_view rel = step_zero_entries(index, backward, backward_nodes, table);
  // Summed over the same view that the weights are then taken from, so both skip the same entries.
  const double total = entry_total(rel, forward, backward, table);
  return choose_best_word(index, rel, forward, backward, table, total, top, result);
}

// Needs totals.entries to hold a total for each step, not just step 0's.
void choose_and_label(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix, likelihood_model likelihoods,
                      std::span<const double> angles, const decode_options& options, const step_totals& totals,
                      decode_result& result) {
  const int T = static_cast<int>(angles.size());
  double table[kLikelihoods];
  likelihoods.fill(angles, 0, table);
  const best_word_rows word =
      choose_word(index, prefix, suffix, likelihoods, angles, options.top, totals,
                  step_zero_entries(index, totals.backward_start, suffix.size(), table), table, result);
  // Known only once choose_word has set the word. The rows are own.size() wide, so the word must
  // have one character per entry of its own for this stride to fit.
  const std::size_t length = result.word.size();
  if (options.position_weights) result.position_weights.assign(length * T, 0.0);
  result.labels.resize(T);
  for (int t = 0; t < T; ++t) {
    likelihoods.fill(angles, t, table);
    label_step(index, word.own, t, &word.forward[t * length], &word.backward[t * length], table, totals.entries[t],
               options.position_weights, result);
  }
}

bool label_without_totals(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                          likelihood_model likelihoods, std::span<const double> angles, std::span<const int> own,
                          std::span<const double> forward_totals, std::span<const double> backward_totals,
                          double step_zero_total, row_bounds bounds, double spread, decode_result& result) {
  const int T = static_cast<int>(angles.size());
  const std::vector<double> forward_rows = rows_by_position(prefix, index, own, angles, likelihoods, forward_totals, false);
  const std::vector<double> backward_rows = rows_by_position(suffix, index, own, angles, likelihoods, backward_totals, true);
  const std::size_t length = own.size();
  double table[kLikelihoods];
  likelihoods.fill(angles, 0, table);
  result.labels.resize(T);
  // Step 0 has its total at hand, so it is labelled by weight and can never cause a retreat.
  label_step(index, own, 0, forward_rows.data(), backward_rows.data(), table, step_zero_total, false, result);
  std::vector<double> products(length);
  for (int t = 1; t < T; ++t) {
    likelihoods.fill(angles, t, table);
    const double* forward = &forward_rows[t * length];
    const double* backward = &backward_rows[t * length];
    for (std::size_t k = 0; k < length; ++k) {
      // k follows the order of own and p the position in the word; products keep k's order so that
      // pick can index own directly.
      const int i = own[k];
      const int p = index.entries.position_of_entry[i];
      // entry_product, with the rows read at the word's own nodes
      products[k] = table[static_cast<unsigned char>(index.entries.labels[i])] * (backward[p] * forward[p]);
    }
    // Dividing by a shared total keeps the order of products except where rounding makes close
    // ones equal, and then the earlier entry should win. Such a step can't be decided from
    // products alone.
    const int pick = label_without_total(
        products, products_floor(index.entries.size(), table, bounds.forward, bounds.backward), spread);
    if (pick == kNeedsTotal) return false;
    // kFirstEntry maps to entry 0, the same default label_step falls back on when nothing has
    // weight.
    result.labels[t] = index.entries.labels[pick == kFirstEntry ? 0 : own[pick]];
  }
  return true;
}

}  // namespace vantrel
