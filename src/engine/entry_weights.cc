/*
 * Sums the products of relation entries into the totals that entry_weight divides by. Callers pick
 * a width with interleaved_steps, and entry_totals_by cuts the steps into sweeps, each sent by
 * entry_totals to a loop compiled for that count.
 */
#include "entry_weights.h"

#include <algorithm>

namespace vantrel {

double entry_total(const entry_view& rel, const double* forward, const double* backward, const double* table) {
  double total = 0;
  for (int i = 0; i < rel.num_entries; ++i) total += entry_product(rel, i, forward, backward, table);
  return total;
}

namespace {

template <int K>
void interleaved_totals(const entry_view& rel, const double* const* forward, const double* const* backward,
                        const double (*tables)[kLikelihoods], double* out) {
  double sum[K] = {};
  for (int i = 0; i < rel.num_entries; ++i) {
    const int p = rel.prefix_ids[i];
    const int s = rel.suffix_ids[i];
    const unsigned char label = static_cast<unsigned char>(rel.labels[i]);
    // Grouped exactly as in entry_product: multiplying in another order could round differently,
    // and the totals would no longer match entry_total bit for bit.
    for (int j = 0; j < K; ++j) sum[j] += tables[j][label] * (backward[j][s] * forward[j][p]);
  }
  for (int j = 0; j < K; ++j) out[j] = sum[j];
}

}  // namespace

void entry_totals(int count, const entry_view& rel, const double* const* forward, const double* const* backward,
                  const double (*tables)[kLikelihoods], double* out) {
  switch (count) {
    case 1: return interleaved_totals<1>(rel, forward, backward, tables, out);
    case 2: return interleaved_totals<2>(rel, forward, backward, tables, out);
    case 3: return interleaved_totals<3>(rel, forward, backward, tables, out);
    // Any count but 1 to 3 lands here and touches kInterleaved rows, so a count outside 1 to 4
    // would overrun the arrays.
    default: return interleaved_totals<kInterleaved>(rel, forward, backward, tables, out);
  }
}

int interleaved_steps(int prefix_nodes, int suffix_nodes) {
  constexpr double kSweepBytes = 4.0 * 1024 * 1024;
  const double step_bytes = 8.0 * (static_cast<double>(prefix_nodes) + suffix_nodes);
  // With 100,000 nodes in each trie a step takes 1.6 MB, so 2.62 truncates to 2 steps; rows beyond
  // 4 MiB still get 1.
  return std::clamp(static_cast<int>(kSweepBytes / step_bytes), 1, kInterleaved);
}

void entry_totals_by(int width, int count, const entry_view& rel, const double* const* forward,
                     const double* const* backward, const double (*tables)[kLikelihoods], double* out) {
  for (int j = 0; j < count; j += width) {
    // The last sweep takes what remains: 10 steps at width 4 go as 4, 4, 2. Width must be 1 to
    // kInterleaved.
    entry_totals(std::min(width, count - j), rel, forward + j, backward + j, tables + j, out + j);
  }
}

}  // namespace vantrel
