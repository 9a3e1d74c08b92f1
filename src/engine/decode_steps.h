// What the decode routes share: the best word and the ranking from step 0's
// entries, and the labels of every step, from every step's total over all
// entries or from the best word's own products alone.
#ifndef VANTREL_DECODE_STEPS_H
#define VANTREL_DECODE_STEPS_H

#include <span>
#include <vector>

#include "entry_weights.h"
#include "flat_trie.h"
#include "index_tables.h"
#include "step_likelihoods.h"
#include "vantrel/decoder.h"

namespace vantrel {

// decode_options::threads: 0 for every available core, else at most that many.
int worker_limit(int threads);

// The entries step 0 must read. Its forward row is 1 at the root and 0
// elsewhere, so every entry but the words' start entries (0 to words - 1,
// the only ones at the root) has a product of +0 or -0 when the backward
// row and the table are finite. A sum from +0 is never -0, so adding those
// zeros changes nothing, and their weights, zeros or 0/0, never beat the
// best: only the start entries count. Otherwise every entry is read.
entry_view step_zero_entries(const index_tables& index, const double* backward, int backward_nodes,
                             const double* table);

// Step 0 over its entries: the best word (arg-max from 0.0, first of equal
// maxima) into `result`, and the `top` start entries ranked by weight.
// Returns the best entry.
int choose_best_word(const index_tables& index, const entry_view& rel, const double* forward, const double* backward,
                     const double* table, double total, int top, decode_result& result);

// The same with step 0's total summed here.
int choose_best_word(const index_tables& index, const double* forward, const double* backward, int backward_nodes,
                     std::span<const double> angles, likelihood_model likelihoods, int top, decode_result& result);

// What a run of the passes leaves for choosing the word and labelling it.
struct step_totals {
  std::vector<double> entries;        // per step, the total over every entry; only step 0's without rows
  std::span<const double> forward;    // per observation, the forward pass's totals
  std::span<const double> backward;   // per observation, the backward pass's totals
  const double* forward_start;        // forward[0]: 1 at the root
  const double* backward_start;       // backward[0]
};

// The best word, the ranking and the labels, from every step's total.
void choose_and_label(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix, likelihood_model likelihoods,
                      std::span<const double> angles, const decode_options& options, const step_totals& totals,
                      decode_result& result);

// The bounds on a settings' rows that label_without_total relies on.
struct row_bounds {
  double forward;
  double backward;
};

// Every step's label from the best word's own products, step 0's with its
// total over every entry: the rows along the word's two paths are made
// again from each pass's totals (none: scaled by their own sum). False
// (and `result` to be discarded) when some step needs its total; `spread`
// as label_without_total takes it.
bool label_without_totals(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                          likelihood_model likelihoods, std::span<const double> angles, std::span<const int> own,
                          std::span<const double> forward_totals, std::span<const double> backward_totals,
                          double step_zero_total, row_bounds bounds, double spread, decode_result& result);

}  // namespace vantrel

#endif  // VANTREL_DECODE_STEPS_H
