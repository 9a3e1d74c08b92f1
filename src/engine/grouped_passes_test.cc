#include "grouped_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "label_without_total.h"
#include "streamed_passes.h"
#include "trie_fixture.h"
#include "vantrel/decoder_index.h"

namespace vantrel {
namespace {

TEST(GroupScales, EachGroupsProductOfTotalsOverTheLargest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct scale_case {
    const char* what;
    std::vector<std::vector<double>> totals;  // per group, observations 0 to T - 1 (0 is not read)
    std::vector<double> want;
  };
  const std::vector<double> tiny(48, 1e-20);   // a product of 1e-940, far below any double
  std::vector<double> twice(48, 2e-20);
  std::vector<double> half_again(48, 1e-20);
  half_again[5] = 1.5e-20;
  const std::vector<scale_case> cases = {
      {"one group", {{0, 0.3, 0.2}}, {1.0}},
      {"equal products: both 1", {{0, 0.3, 0.2}, {0, 0.2, 0.3}}, {1.0, 1.0}},
      {"a stroke of one sample", {{0}, {0}}, {1.0, 1.0}},
      {"products that underflow", {tiny, twice, half_again}, {std::ldexp(1.0, -47), 1.0, 1.5 * std::ldexp(1.0, -47)}},
      {"a total of 0", {{0, 0.3, 0.2}, {0, 0.0, 0.3}}, {}},
      {"a total not finite", {{0, nan, 0.2}, {0, 0.2, 0.3}}, {}},
  };
  for (const scale_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<group_pass> passes;
    for (const std::vector<double>& t : c.totals) passes.push_back({t, {}});
    const std::vector<double> got = group_scales(passes);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t g = 0; g < got.size(); ++g) EXPECT_NEAR(got[g], c.want[g], 1e-15 * c.want[g]) << g;
  }
}

// The groups' rows, each scaled, are the whole trie's up to one factor:
// every leaf's value over the whole trie's is the same ratio, to within
// rounding, for strokes short and long; and the groups' passes are the
// same on any number of threads.
TEST(GroupedPasses, ScaledGroupRowsAreTheWholeTriesAndTheSameOnAnyThreads) {
  std::mt19937 random(11);
  testing::word_pairs pairs;
  const std::string letters = "R9U7L1D3*";
  for (int w = 0; w < 2000; ++w) {
    std::string word;
    for (int k = 1 + static_cast<int>(random() % 7); k > 0; --k) word += letters[random() % letters.size()];
    pairs.emplace_back(word, 1.0 + static_cast<double>(random() % 5));
  }
  const word_list list = testing::list_of(pairs);
  const flat_trie whole = flatten_trie(make_decoder_index(list.get())->tables().suffix, 0.5, 0.2);
  const std::vector<suffix_group> groups = split_suffix_trie(whole, 4);
  ASSERT_EQ(groups.size(), 4u);
  const likelihood_model model(0.8);
  streamed_passes reference(whole, whole, model);
  grouped_passes one(groups, model);
  grouped_passes four(groups, model);
  std::normal_distribution<double> angle(0.0, 2.0);
  for (int T : {1, 2, 9, 47, 300, 4100}) {  // the last too long to keep its tables
    SCOPED_TRACE("T = " + std::to_string(T));
    std::vector<double> angles(T);
    for (double& a : angles) a = angle(random);
    const std::vector<double> want = reference.run_backward(angles).backward_start;
    const std::vector<group_pass> got = one.run(angles, 1);
    const std::vector<group_pass>& again = four.run(angles, 4);
    const std::vector<double> scales = group_scales(got);
    ASSERT_EQ(scales.size(), groups.size());
    double ratio = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(got[g].start, again[g].start);
      EXPECT_EQ(got[g].totals, again[g].totals);
      for (int v = 1; v < groups[g].trie.size(); ++v) {
        if (groups[g].trie.nodes[v].kind != trie_table::kLeaf) continue;
        const double full = want[groups[g].full_ids[v]];
        const double mine = got[g].start[v] * scales[g];
        if (full == 0) {  // too short a stroke for the word
          EXPECT_EQ(mine, 0.0);
          continue;
        }
        if (ratio == 0) ratio = mine / full;
        EXPECT_NEAR(mine / full, ratio, ratio * rounding_spread(T) / 2) << "group " << g << " node " << v;
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
