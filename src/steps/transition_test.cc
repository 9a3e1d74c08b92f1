/*
 * Checks the weight steps over a trie and the operations that reweight and combine distributions.
 * A small trie fixture feeds hand-sized vectors through the forward and backward transition, where
 * index i of a vector is the weight on node i, so each vector needs one slot per node. The later
 * tests need no fixture: they give a plain character array or a one-word trie to the observation
 * and unification steps and look at exact or rounded results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trie_fixture.h"

using vantrel::testing::built_tries;

namespace {

// Prefix trie of RU and RL: 0 "^", 1 "R", 2 "L", 3 "$", 4 "U", 5 "$".
class TransitionTest : public ::testing::Test {
 protected:
  built_tries t{{{"RU", 0.5}, {"RL", 0.5}}};
  // Both directions run on the prefix trie here, so their results can be compared directly. The
  // output starts at zero because the transition adds to it, and the input is compared afterwards
  // to show it was left unchanged.
  std::vector<double> moved(const std::vector<double>& source, bool backward = false) {
    std::vector<double> in = source;
    std::vector<double> out(6, 0.0);
    if (backward) {
      transition_backward(in.data(), out.data(), 6, t.prefix);
    } else {
      transition_forward(in.data(), out.data(), 6, t.prefix);
    }
    EXPECT_EQ(in, source);
    return out;
  }
};

TEST_F(TransitionTest, WeightOnOneNode) {
  // At the root half the weight stays; at nodes 1 and 2 nine tenths stay and the rest is split by
  // child probability, so node 1 gives 0.1 * 0.5 = 0.05 to each of nodes 2 and 4. Leaf 3 keeps its
  // whole weight.
  struct row {
    int node;
    std::vector<double> result;
  };
  const std::vector<row> rows = {
      {0, {0.5, 0.5, 0, 0, 0, 0}},
      {1, {0, 0.9, 0.05, 0, 0.05, 0}},
      {2, {0, 0, 0.9, 0.1, 0, 0}},
      {3, {0, 0, 0, 1, 0, 0}},
  };
  for (const row& r : rows) {
    std::vector<double> source(6, 0.0);
    source[r.node] = 1.0;
    const std::vector<double> out = moved(source);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[i], r.result[i]) << r.node << " -> " << i;
    EXPECT_EQ(moved(source, true), out);
  }
}

TEST_F(TransitionTest, AddsIntoTheDestinationAndConservesWeight) {
  std::vector<double> source = {0.1, 0.2, 0.3, 0.1, 0.2, 0.1};
  // The six ones already in the destination must survive: 6 plus the source total of 1 gives 7.
  std::vector<double> out(6, 1.0);
  transition_forward(source.data(), out.data(), 6, t.prefix);
  double total = 0;
  for (double w : out) total += w;
  EXPECT_NEAR(total, 7.0, 1e-15);
}

TEST(TransitionEdgeTest, RootWithoutChildrenKeepsEverything) {
  // An empty word list still builds a root, so the trie has one node.
  built_tries empty{{}};
  double source[1] = {1.0};
  double out[1] = {0.0};
  transition_forward(source, out, 1, empty.prefix);
  EXPECT_EQ(out[0], 1.0);
}

TEST(DistGivenObsTest, WeightsByCharacterAndRenormalises) {
  char chars[] = "^RL$U$";
  std::vector<double> w = {0.5, 0.5, 0, 0, 0, 0};
  dist_given_obs(w.data(), 6, 0.0, chars);
  EXPECT_NEAR(w[0], 0.285174, 5e-7);
  EXPECT_NEAR(w[1], 0.714826, 5e-7);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(w[i], 0.0);

  for (double angle : {0.0, 2.0, 5.0}) {
    // With a single nonzero weight the factor cancels on renormalising, whatever the angle.
    std::vector<double> one = {0, 0, 1, 0, 0, 0};
    dist_given_obs(one.data(), 6, angle, chars);
    EXPECT_EQ(one[2], 1.0);
    char uniform[] = "^$*";
    std::vector<double> thirds = {1, 1, 1};
    dist_given_obs(thirds.data(), 3, angle, uniform);
    EXPECT_EQ(thirds[0], thirds[1]);
    EXPECT_EQ(thirds[1], thirds[2]);
  }
}

TEST(UnifyDistsTest, DisjointRowsGiveNan) {
  built_tries t{{{"R", 1}}};
  double forward[3] = {0, 0, 1};
  double backward[3] = {0, 0, 1};
  double out[3];
  // The relation for R pairs nodes (0, 2), (1, 1) and (2, 0). Weight sits only on prefix node 2
  // and suffix node 2, which no entry pairs.
  unify_dists(forward, backward, t.rel, 0.0, out);
  for (double w : out) EXPECT_TRUE(std::isnan(w));
}

}  // namespace
