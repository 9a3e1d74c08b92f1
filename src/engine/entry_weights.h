// The combined weight of relation entries at one step, as unify_dists
// computes it: table[label] * (backward[suffix] * forward[prefix]),
// normalised by the sum over all entries in index order.
#ifndef VANTREL_ENTRY_WEIGHTS_H
#define VANTREL_ENTRY_WEIGHTS_H

#include "vantrel/vantrel.h"

namespace vantrel {

inline double entry_product(const unification_relation& rel, int i, const double* forward, const double* backward,
                            const double* table) {
  return table[static_cast<unsigned char>(rel.labels[i])] * (backward[rel.suffix_ids[i]] * forward[rel.prefix_ids[i]]);
}

// The normalisation total: every entry's product, summed in index order.
double entry_total(const unification_relation& rel, const double* forward, const double* backward,
                   const double* table);

inline double entry_weight(const unification_relation& rel, int i, const double* forward, const double* backward,
                           const double* table, double total) {
  return entry_product(rel, i, forward, backward, table) / total;
}

}  // namespace vantrel

#endif  // VANTREL_ENTRY_WEIGHTS_H
