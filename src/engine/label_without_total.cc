#include "label_without_total.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "entry_weights.h"

namespace vantrel {

// With the largest product M first found at i and every product >= 0 (a
// finite floor promises that), the total S satisfies M <= S <= the bound,
// so M / S >= 4 * DBL_MIN: the largest weight is a normal number, and so is
// every exact quotient above (1 - 4 eps) of it. A product p < M (1 - 4 eps)
// has p / S < (M / S)(1 - 4 eps), which rounds below the rounded M / S, as
// rounding moves a normal number by at most eps / 2 of itself. Products
// after i round to at most M / S, and the reference keeps the first of
// equal weights. The test below uses 8 eps, as M (1 - 8 eps) itself is
// rounded.
int label_without_total(std::span<const double> products, double floor, double spread) {
  bool all_zero = true;
  int largest = 0;
  for (std::size_t k = 0; k < products.size(); ++k) {
    if (!std::isfinite(products[k])) return kFirstEntry;
    if (products[k] != 0) all_zero = false;
    if (products[k] > products[largest]) largest = static_cast<int>(k);
  }
  if (all_zero) return kFirstEntry;
  const double m = products[largest];
  if (!(m >= floor)) return kNeedsTotal;
  if (spread > 0) {
    const double close = m * (1 - spread);
    for (std::size_t k = 0; k < products.size(); ++k)
      if (static_cast<int>(k) != largest && products[k] >= close) return kNeedsTotal;
    return largest;
  }
  const double close = m * (1 - 8 * DBL_EPSILON);
  for (int k = 0; k < largest; ++k) {
    if (products[k] > close) return kNeedsTotal;
  }
  return largest;
}

double rounding_spread(int steps) { return (8.0 * steps + 32) * DBL_EPSILON; }

// A step's row entry is (0 + share * w[parent]) + keep * w[v] with every w
// in [0, 1] (a nonnegative row divided by its own sum, which is at least
// each of its terms), so at most share + keep, plus two roundings.
double row_bound(const flat_trie& trie) {
  double bound = 1.0;
  for (const flat_node& node : trie.nodes) {
    const double keep = trie.keep[node.kind];
    if (!(node.share >= 0 && keep >= 0 && std::isfinite(node.share) && std::isfinite(keep))) return HUGE_VAL;
    bound = std::max(bound, node.share + keep);
  }
  return bound * (1 + 4 * DBL_EPSILON);
}

// The rounding of each product (two multiplications) and of a sum of up to
// 2^31 nonnegative terms add well under 1e-6 of the bound; the bound's own
// four roundings are within the same room.
double products_floor(int entries, const double* table, double forward_bound, double backward_bound) {
  double table_max = 0;
  for (int c = 0; c < kLikelihoods; ++c) {
    if (!(table[c] >= 0 && std::isfinite(table[c]))) return HUGE_VAL;
    table_max = std::max(table_max, table[c]);
  }
  const double bound = static_cast<double>(entries) * table_max * forward_bound * backward_bound * (1 + 2e-6);
  if (!std::isfinite(bound)) return HUGE_VAL;
  return std::max(bound, 1.0) * (4 * DBL_MIN);
}

}  // namespace vantrel
