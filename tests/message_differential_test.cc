// Message rows and combined weights of the flat, checkpointed passes against
// generate_msgs and unify_dists, bit for bit, for every way the passes can be
// split into segments and workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "checkpointed_passes.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "random_word_lists.h"
#include "relation_index.h"
#include "vantrel/vantrel.h"
#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

using testing::case_source;
using testing::generated_words;
using testing::normalised_list;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_row(const double* want, const double* got, int n) {
  for (int i = 0; i < n; ++i) {
    if (!same_bits(want[i], got[i])) return false;
  }
  return true;
}

// The reference structures of one word list and stroke.
struct reference_run {
  word_list dist;
  std::vector<double> angles;
  prefix_tree prefix;
  prefix_tree suffix;
  unification_relation rel;
  messages msgs;
  index_tables index;  // the fast path's tables of the same list

  reference_run(const generated_words& list, std::vector<double> stroke)
      : dist(normalised_list(list)),
        angles(std::move(stroke)),
        prefix(make_prefix_tree(dist.get())),
        suffix(make_suffix_tree(dist.get())),
        rel(unify(prefix, suffix)),
        msgs(generate_msgs(angles.data(), static_cast<int>(angles.size()), prefix, suffix)),
        index(make_index_tables(dist.get())) {}
  ~reference_run() {
    free_messages(msgs);
    free_unification(rel);
    free_tree(prefix);
    free_tree(suffix);
  }
};

// Visits every step under `plan` and checks each row against the reference;
// the visitor only records, as it may run on several threads.
void expect_rows_match(const reference_run& ref, const pass_plan& plan) {
  SCOPED_TRACE("segment " + std::to_string(plan.segment) + ", workers " + std::to_string(plan.workers));
  const flat_trie prefix = flatten_trie(ref.index.prefix, 0.5, 0.1);
  const flat_trie suffix = flatten_trie(ref.index.suffix, 0.5, 0.1);
  checkpointed_passes passes(prefix, suffix, ref.angles, 1.0, plan);
  ASSERT_TRUE(same_row(ref.msgs.forward[0], passes.forward_start(), prefix.size()));
  ASSERT_TRUE(same_row(ref.msgs.backward[0], passes.backward_start(), suffix.size()));
  const int T = ref.msgs.num_steps;
  std::vector<int> visits(T, 0);
  std::vector<char> forward_ok(T, 0);
  std::vector<char> backward_ok(T, 0);
  passes.visit([&](int t, const double* f, const double* b) {
    ++visits[t];
    forward_ok[t] = same_row(ref.msgs.forward[t], f, prefix.size());
    backward_ok[t] = same_row(ref.msgs.backward[t], b, suffix.size());
  });
  for (int t = 0; t < T; ++t) {
    ASSERT_EQ(visits[t], 1) << "step " << t;
    ASSERT_TRUE(forward_ok[t]) << "forward row " << t;
    ASSERT_TRUE(backward_ok[t]) << "backward row " << t;
  }
}

void expect_weights_match(const reference_run& ref) {
  const int n = ref.rel.num_entries;
  std::vector<double> want(n);
  for (int t = 0; t < ref.msgs.num_steps; ++t) {
    unify_dists(ref.msgs.forward[t], ref.msgs.backward[t], ref.rel, ref.angles[t], want.data());
    double table[256];
    fill_likelihood_table(ref.angles[t], 1.0, table);
    const entry_view rel = view_of(ref.index.entries);
    const double total = entry_total(rel, ref.msgs.forward[t], ref.msgs.backward[t], table);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(same_bits(want[i], entry_weight(rel, i, ref.msgs.forward[t], ref.msgs.backward[t], table, total)))
          << "step " << t << " entry " << i;
    }
  }
}

// Every split of the steps: one segment, segments of 1, 2 and 3 steps, and
// several workers (more than segments, too).
std::vector<pass_plan> plans_for(int T) {
  return {{T, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 3}, {3, 2}, {T, 2}, {1, 7}};
}

TEST(MessageDifferential, FixedCases) {
  struct fixed_case {
    generated_words words;
    std::vector<double> angles;
  };
  const std::vector<fixed_case> cases = {
      {{{"RU", "UL", "D"}, {2, 1, 1}}, {0.1, 0.0, -0.1, 1.5, 1.6, 1.7}},  // the worked example
      {{{"RU", "UL", "D"}, {2, 1, 1}}, {0.0}},                            // T = 1: every weight 0/0
      {{{"RU", "RL"}, {1, 1}}, {0, 0, 0, 1.5707963267948966, 1.5707963267948966, 1.5707963267948966}},
      {{{"R"}, {1}}, {0, 0, 0}},
      {{{"R", "RD", "LD"}, {1, 0, 0}}, {0, 4.7, 4.7, 3.1, 0.0}},  // zero weights
      {{{"R", "RD", "L"}, {2, -1, 1}}, {0, 4.7, 4.7, 3.1, 0.0}},  // a negative weight: signed zeros
      {{{"R*", "*", "UU"}, {1, 1, 1}}, {0.3926990816987241, 0.3926990816987241, 1.1780972450961724}},
  };
  for (const fixed_case& c : cases) {
    reference_run ref(c.words, c.angles);
    for (const pass_plan& plan : plans_for(static_cast<int>(c.angles.size()))) expect_rows_match(ref, plan);
    expect_weights_match(ref);
  }
}

TEST(MessageDifferential, RandomCases) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    case_source source(seed);
    const generated_words words = source.words(12, 6);
    // T from 1 to well past the word lengths.
    const int T = 1 + source.below(seed % 4 == 0 ? 40 : 12);
    reference_run ref(words, source.angles(T));
    SCOPED_TRACE(testing::describe(words) + " T=" + std::to_string(T));
    for (const pass_plan& plan : plans_for(T)) expect_rows_match(ref, plan);
    expect_weights_match(ref);
  }
}

TEST(MessagePlan, StaysWithinItsBounds) {
  struct plan_case {
    int steps, nf, nb, entries, threads;
  };
  const std::vector<plan_case> cases = {
      {1, 9, 9, 11, 1}, {6, 9, 9, 11, 15}, {2000, 500000, 500000, 1000000, 1},
      {2000, 500000, 500000, 1000000, 15}, {500, 500000, 500000, 1000000, 2}, {100000, 10, 10, 12, 15}};
  for (const plan_case& c : cases) {
    const pass_plan plan = plan_passes(c.steps, c.nf, c.nb, c.entries, c.threads);
    EXPECT_GE(plan.segment, 1);
    EXPECT_LE(plan.segment, c.steps);
    EXPECT_GE(plan.workers, 1);
    EXPECT_LE(plan.workers, c.threads);
    // Large tables are never held whole.
    if (8.0 * c.steps * c.nb > 1e9) {
      EXPECT_LT(plan.segment, c.steps / 4);
    }
  }
}

}  // namespace
}  // namespace vantrel
