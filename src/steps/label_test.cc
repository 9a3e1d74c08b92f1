/*
 * Checks message passing and decoding from end to end on small tries built from weighted words.
 * The tests generate the forward and backward rows, then compare them, the unified weights or the
 * decoded word and labels with known values. Angles are in radians, 0 for right and a quarter turn
 * for up. The edge cases cover strokes too short for a word, exact ties, and empty input, which
 * must throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "trie_fixture.h"
#include "vantrel/decoder.h"

using vantrel::testing::built_tries;

namespace {

// Frees the rows at the end of the scope, also when an ASSERT leaves the test early. It must not
// be copied, since both copies would free the same rows.
struct owned_messages {
  messages m;
  ~owned_messages() { free_messages(m); }
};

TEST(GenerateMsgsTest, RowsForTheWordR) {
  built_tries t{{{"R", 1}}};
  std::vector<double> obs = {0.0, 0.0, 0.0};
  owned_messages msgs{generate_msgs(obs.data(), 3, t.prefix, t.suffix)};
  ASSERT_EQ(msgs.m.num_steps, 3);
  ASSERT_EQ(msgs.m.num_forward, 3);
  ASSERT_EQ(msgs.m.num_backward, 3);
  // Row 2 follows from row 1: at angle 0 the weights 0.5 and 0.5 become 0.285174 for the root and
  // 0.714826 for R. The root keeps half, 0.142587; R gets the other half plus 0.9 of its own,
  // 0.785930; the end gets 0.071483.
  const std::vector<std::vector<double>> forward = {
      {1, 0, 0}, {0.5, 0.5, 0}, {0.142587, 0.785930, 0.071483}};
  for (int t = 0; t < 3; ++t) {
    for (int id = 0; id < 3; ++id) {
      EXPECT_NEAR(msgs.m.forward[t][id], forward[t][id], 5e-7) << t << "," << id;
      // One palindromic word with a constant stroke mirrors the tables.
      EXPECT_EQ(msgs.m.backward[t][id], msgs.m.forward[2 - t][id]) << t << "," << id;
    }
  }
}

TEST(GenerateMsgsTest, EachPassIgnoresTheObservationAtItsFarEnd) {
  built_tries t{{{"RU", 0.5}, {"UL", 0.25}, {"D", 0.25}}};
  std::vector<double> a = {0.1, 0.0, -0.1, 1.5, 1.6, 1.7};
  std::vector<double> b = a;
  // The two strokes differ just at their ends.
  b.front() = 3.0;
  b.back() = 4.0;
  owned_messages ma{generate_msgs(a.data(), 6, t.prefix, t.suffix)};
  owned_messages mb{generate_msgs(b.data(), 6, t.prefix, t.suffix)};
  for (int step = 0; step < 6; ++step) {
    // The last observation never enters a forward row, the first never a backward one.
    if (step < 2) {
      // Row 1 does use the changed first angle, but the whole weight is on the root at that point,
      // so normalising cancels it.
      EXPECT_EQ(std::vector<double>(ma.m.forward[step], ma.m.forward[step] + 9),
                std::vector<double>(mb.m.forward[step], mb.m.forward[step] + 9));
    }
    EXPECT_EQ(std::vector<double>(ma.m.backward[5], ma.m.backward[5] + 9),
              std::vector<double>(mb.m.backward[5], mb.m.backward[5] + 9));
    // Weighting normalises a row and the transition merely moves weight from parent to child, so
    // the sum stays 1.
    double sum = 0;
    for (int id = 0; id < 9; ++id) sum += ma.m.forward[step][id];
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
  // With no samples the null pointer is never read, yet the node counts are still filled in.
  owned_messages none{generate_msgs(nullptr, 0, t.prefix, t.suffix)};
  EXPECT_EQ(none.m.num_steps, 0);
  EXPECT_EQ(none.m.num_forward, 9);
}

// RU and RL, equal weights; entries 1, 3, 6, 7 belong to ^RU$.
class BestWordTest : public ::testing::Test {
 protected:
  built_tries t{{{"RU", 0.5}, {"RL", 0.5}}};
  struct decoded {
    std::string word;
    double prob;
    std::string labels;
  };
  decoded run(std::vector<double> obs) {
    owned_messages msgs{generate_msgs(obs.data(), static_cast<int>(obs.size()), t.prefix, t.suffix)};
    decoded d;
    d.prob = 0.0;
    d.word = best_string(msgs.m, t.rel, obs.data(), &d.prob);
    // best_labels writes into existing storage, so the string needs its full length first.
    d.labels.resize(obs.size());
    best_labels(msgs.m, t.rel, obs.data(), d.labels.data());
    return d;
  }
};

TEST_F(BestWordTest, CombinedWeightsAndLabels) {
  const double up = 1.5707963267948966;
  std::vector<double> obs = {0, 0, 0, up, up, up};
  owned_messages msgs{generate_msgs(obs.data(), 6, t.prefix, t.suffix)};
  // Rows are samples and columns the entries of ^RU$ in word order. The largest value moves right
  // over time, through columns 0, 1, 1, 2, 2, 3, which gives the labels ^RRUU$.
  const std::vector<std::vector<double>> expected = {
      {0.879561, 0, 0, 0},        {0.033011, 0.854019, 0, 0},
      {0.001231, 0.795114, 0.079608, 0}, {0, 0.247173, 0.617187, 0.001911},
      {0, 0, 0.828179, 0.064024}, {0, 0, 0, 0.874406},
  };
  const int ru[] = {1, 3, 6, 7};
  std::vector<double> weights(t.rel.num_entries);
  for (int step = 0; step < 6; ++step) {
    unify_time(msgs.m, obs[step], t.rel, step, weights.data());
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(weights[ru[j]], expected[step][j], 5e-7) << step;
  }
  unify_time(msgs.m, obs[0], t.rel, 0, weights.data());
  // Entry 0 is the competing word's start: 0.120439 and 0.879561 share the whole weight at step 0.
  EXPECT_NEAR(weights[0], 0.120439, 5e-7);

  const decoded d = run(obs);
  EXPECT_EQ(d.word, "^RU$");
  EXPECT_NEAR(d.prob, 0.879561, 5e-7);
  EXPECT_EQ(d.labels, "^RRUU$");
  EXPECT_STREQ(best_string(msgs.m, t.rel, obs.data()), "^RU$");
}

TEST_F(BestWordTest, ShortStrokes) {
  const double up = 1.5707963267948966;
  struct row {
    std::vector<double> obs;
    std::string word;
    double prob;
    std::string labels;
  };
  // Both words need four samples, one per symbol with ^ and $ included. With fewer, the products
  // are all 0 and normalising gives NaN, so the choice falls back to entry 0 with probability 0.
  const std::vector<row> rows = {
      {{0, 0, up, up}, "^RU$", 0.774457, "^RU$"},
      {{2.5, 0, up, up}, "^RU$", 0.774457, "^RU$"},  // the first angle never matters
      {{0, up, up}, "^RL$", 0.0, "^^^"},             // no word fits
      {{0}, "^RL$", 0.0, "^"},
  };
  for (const row& r : rows) {
    const decoded d = run(r.obs);
    EXPECT_EQ(d.word, r.word);
    EXPECT_NEAR(d.prob, r.prob, 5e-7);
    EXPECT_EQ(d.labels, r.labels);
  }
}

TEST(BestWordEdgeTest, OneWordAndEqualWeightsTie) {
  built_tries one{{{"R", 1}}};
  std::vector<double> obs = {0, 0, 0};
  owned_messages msgs{generate_msgs(obs.data(), 3, one.prefix, one.suffix)};
  double prob = 0;
  EXPECT_STREQ(best_string(msgs.m, one.rel, obs.data(), &prob), "^R$");
  // Exactly 1, because a single entry has weight at step 0 and is divided by itself.
  EXPECT_EQ(prob, 1.0);
  char labels[3];
  best_labels(msgs.m, one.rel, obs.data(), labels);
  EXPECT_EQ(std::string(labels, 3), "^R$");

  // Two words that score the same: the first entry wins.
  built_tries tie{{{"U", 1}, {"D", 1}}};
  // Angle 0 lies a quarter turn from both U and D, so neither word gains.
  std::vector<double> flat = {0, 0, 0};
  owned_messages tie_msgs{generate_msgs(flat.data(), 3, tie.prefix, tie.suffix)};
  std::vector<double> weights(tie.rel.num_entries);
  unify_time(tie_msgs.m, flat[0], tie.rel, 0, weights.data());
  // The tie must be exact to the last bit, or the next check would not test which entry wins.
  ASSERT_EQ(weights[0], weights[1]);
  EXPECT_STREQ(best_string(tie_msgs.m, tie.rel, flat.data()), tie.rel.words[0]);
}

TEST(BestWordEdgeTest, NothingToDecodeIsRefused) {
  built_tries t{{{"R", 1}}};
  owned_messages none{generate_msgs(nullptr, 0, t.prefix, t.suffix)};
  EXPECT_THROW(best_string(none.m, t.rel, nullptr), std::invalid_argument);
  // One sample passes the check on steps, so here it is the relation without entries that throws.
  built_tries empty{{}};
  std::vector<double> obs = {0};
  owned_messages msgs{generate_msgs(obs.data(), 1, empty.prefix, empty.suffix)};
  EXPECT_THROW(best_string(msgs.m, empty.rel, obs.data()), std::invalid_argument);
}

}  // namespace
