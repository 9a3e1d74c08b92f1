#include "entry_weights.h"

namespace vantrel {

double entry_total(const entry_view& rel, const double* forward, const double* backward, const double* table) {
  double total = 0;
  for (int i = 0; i < rel.num_entries; ++i) total += entry_product(rel, i, forward, backward, table);
  return total;
}

}  // namespace vantrel
