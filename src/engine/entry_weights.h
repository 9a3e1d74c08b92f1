// The combined weight of relation entries at one step, as unify_dists
// computes it: table[label] * (backward[suffix] * forward[prefix]),
// normalised by the sum over all entries in index order.
#ifndef VANTREL_ENTRY_WEIGHTS_H
#define VANTREL_ENTRY_WEIGHTS_H

#include "index_tables.h"
#include "vantrel/vantrel.h"

namespace vantrel {

// The columns of a relation the weights read.
struct entry_view {
  const int* prefix_ids;
  const int* suffix_ids;
  const char* labels;
  int num_entries;
};

inline entry_view view_of(const unification_relation& rel) {
  return {rel.prefix_ids, rel.suffix_ids, rel.labels, rel.num_entries};
}
inline entry_view view_of(const entry_table& entries) {
  return {entries.prefix_ids.data(), entries.suffix_ids.data(), entries.labels.data(), entries.size()};
}

inline double entry_product(const entry_view& rel, int i, const double* forward, const double* backward,
                            const double* table) {
  return table[static_cast<unsigned char>(rel.labels[i])] * (backward[rel.suffix_ids[i]] * forward[rel.prefix_ids[i]]);
}

// The normalisation total: every entry's product, summed in index order.
double entry_total(const entry_view& rel, const double* forward, const double* backward, const double* table);

// The totals of `count` steps (1 to kInterleaved) in one sweep over the
// entries: out[j] from forward[j], backward[j] and tables[j]. The sums are
// independent, so the processor overlaps them, and each adds in entry
// order, so each is the same double entry_total gives.
inline constexpr int kInterleaved = 4;
inline constexpr int kLikelihoods = 256;  // a likelihood table: one per character
void entry_totals(int count, const entry_view& rel, const double* const* forward, const double* const* backward,
                  const double (*tables)[kLikelihoods], double* out);

// How many steps one sweep should sum: as many as keep their rows within
// a few megabytes together (more rows would push each other out of the
// cache, and the sweep would wait on memory instead).
int interleaved_steps(int prefix_nodes, int suffix_nodes);

// entry_totals over `count` steps of any number, in sweeps of `width`.
void entry_totals_by(int width, int count, const entry_view& rel, const double* const* forward,
                     const double* const* backward, const double (*tables)[kLikelihoods], double* out);

inline double entry_weight(const entry_view& rel, int i, const double* forward, const double* backward,
                           const double* table, double total) {
  return entry_product(rel, i, forward, backward, table) / total;
}

}  // namespace vantrel

#endif  // VANTREL_ENTRY_WEIGHTS_H
