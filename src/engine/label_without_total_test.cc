#include "label_without_total.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "entry_weights.h"
#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFloor = 1e-300;

// What the exact labelling picks among the same products with `total`:
// the first weight above every earlier one, starting from 0, or entry 0.
int pick_with_total(const std::vector<double>& products, double total) {
  int pick = kFirstEntry;
  double pick_weight = 0.0;
  for (std::size_t k = 0; k < products.size(); ++k) {
    const double w = products[k] / total;
    if (w > pick_weight) {
      pick_weight = w;
      pick = static_cast<int>(k);
    }
  }
  return pick;
}

TEST(LabelWithoutTotal, DecidesOrDefers) {
  const double half = 0.5;
  const double just_below = std::nextafter(half, 0.0);
  struct label_case {
    const char* what;
    std::vector<double> products;
    double floor;
    int want;
  };
  const std::vector<label_case> cases = {
      {"the largest", {0.2, 0.5, 0.3}, kFloor, 1},
      {"equal products: the first", {0.2, 0.5, 0.5}, kFloor, 1},
      {"a near tie after the largest", {half, just_below}, kFloor, 0},
      {"a near tie before the largest", {just_below, half}, kFloor, kNeedsTotal},
      {"within the margin", {half * (1 - 4 * DBL_EPSILON), half}, kFloor, kNeedsTotal},
      {"at the margin", {half * (1 - 8 * DBL_EPSILON), half}, kFloor, 1},
      {"every product zero, signed too", {0.0, -0.0, 0.0}, kFloor, kFirstEntry},
      {"a NaN product", {0.5, kNaN}, kFloor, kFirstEntry},
      {"an infinite product", {HUGE_VAL, 0.5}, kFloor, kFirstEntry},
      {"the largest below the floor", {1e-310, 0.0}, kFloor, kNeedsTotal},
      {"no floor: every nonzero step defers", {0.5, 0.2}, HUGE_VAL, kNeedsTotal},
      {"no floor, zeros still decide", {0.0, 0.0}, HUGE_VAL, kFirstEntry},
      {"no floor, a NaN still decides", {kNaN, 0.5}, HUGE_VAL, kFirstEntry},
  };
  for (const label_case& c : cases) EXPECT_EQ(label_without_total(c.products, c.floor), c.want) << c.what;
}

// Wherever it decides, the answer is the one the division gives for any
// total the floor allows: products a few units apart in the last place,
// totals from the largest product up to the bound, down to where the
// weights leave the normal range.
TEST(LabelWithoutTotal, AgreesWithTheDivisionForEveryTotalTheBoundAllows) {
  std::mt19937_64 engine(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int decided = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const double m = std::ldexp(0.5 + 0.5 * unit(engine), -static_cast<int>(engine() % 1000));
    std::vector<double> products(2 + engine() % 5);
    for (double& p : products) {
      const int ulps = static_cast<int>(engine() % 40);
      p = engine() % 3 == 0 ? m * unit(engine) : m * (1 - ulps * DBL_EPSILON / 2);
    }
    products[engine() % products.size()] = m;
    const double bound = m * std::ldexp(1.0, static_cast<int>(engine() % 1100));
    if (!std::isfinite(bound)) continue;
    const double floor = std::max(bound, 1.0) * (4 * DBL_MIN);
    const int got = label_without_total(products, floor);
    if (got == kNeedsTotal) continue;
    ++decided;
    for (double total : {m, bound, m + (bound - m) * unit(engine)}) {
      ASSERT_EQ(got, pick_with_total(products, total)) << "trial " << trial << " total " << total;
    }
  }
  EXPECT_GT(decided, 1000);
}

// Products known only to within a relative spread (a learned model's,
// made another way than the reference's, and scaled): wherever it decides,
// the answer is the division's for the reference's products, each off by
// up to half the spread, all times any one factor.
TEST(LabelWithoutTotal, WithASpreadAgreesWithTheDivisionOfProductsWithinIt) {
  std::mt19937_64 engine(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double spread = rounding_spread(47);
  int decided = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const double m = std::ldexp(0.5 + 0.5 * unit(engine), -static_cast<int>(engine() % 600));
    std::vector<double> products(2 + engine() % 5);
    for (double& p : products) p = engine() % 3 == 0 ? m * unit(engine) : m * (1 - 2 * spread * unit(engine));
    products[engine() % products.size()] = m;
    const int got = label_without_total(products, 1e-300, spread);
    if (got == kNeedsTotal) continue;
    ++decided;
    const double factor = std::ldexp(1.0 + unit(engine), static_cast<int>(engine() % 200) - 100);
    for (int variant = 0; variant < 4; ++variant) {
      std::vector<double> reference = products;
      for (double& p : reference) p = p * factor * (1 + spread * (unit(engine) - 0.5));
      ASSERT_EQ(got, pick_with_total(reference, 1.0)) << "trial " << trial;
    }
  }
  EXPECT_GT(decided, 1000);
  // A near tie after the largest decides without a spread, not with one.
  const std::vector<double> tie = {0.5, std::nextafter(0.5, 0.0)};
  EXPECT_EQ(label_without_total(tie, 1e-300), 0);
  EXPECT_EQ(label_without_total(tie, 1e-300, spread), kNeedsTotal);
}

TEST(LabelWithoutTotal, RowBoundHoldsOnlyForNonnegativeTables) {
  trie_table trie;
  trie.parent = {0, 0, 1, 0};
  trie.child_prob = {0, 0.7, 1, 0.3};
  trie.ch = {'^', 'R', '$', '$'};
  trie.kind = {trie_table::kRoot, trie_table::kInner, trie_table::kLeaf, trie_table::kLeaf};
  trie.depth = {0, 1, 2, 1};
  // The inner node keeps 0.9 of its own and gets 0.5 * 0.7 of the root's.
  const double bound = row_bound(flatten_trie(trie, 0.5, 0.1));
  EXPECT_GE(bound, 1.25);
  EXPECT_LT(bound, 1.25 + 1e-12);
  trie.child_prob = {0, 1.5, 1, -0.5};  // what a negative weight makes
  EXPECT_EQ(row_bound(flatten_trie(trie, 0.5, 0.1)), HUGE_VAL);

  double table[kLikelihoods];
  fill_likelihood_table(0.3, 1.0, table);
  EXPECT_LT(products_floor(1000, table, bound, bound), 1e-300);
  table[static_cast<unsigned char>('U')] = kNaN;
  EXPECT_EQ(products_floor(1000, table, bound, bound), HUGE_VAL);
  fill_likelihood_table(0.3, 1.0, table);
  EXPECT_EQ(products_floor(1000, table, 1e200, 1e200), HUGE_VAL);  // the bound overflows
}

}  // namespace
}  // namespace vantrel
