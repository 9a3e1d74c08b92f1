// Message rows and combined weights of the flat, checkpointed passes against
// generate_msgs and unify_dists, bit for bit, for every way the passes can be
// split into segments and workers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "checkpointed_passes.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "kept_rows.h"
#include "label_without_total.h"
#include "random_word_lists.h"
#include "relation_index.h"
#include "streamed_passes.h"
#include "vantrel/vantrel.h"
#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

using testing::case_source;
using testing::generated_words;
using testing::normalised_list;
using testing::same_bits;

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

// Each word's paths made again from the passes' totals against the
// reference rows at the word's nodes.
void expect_paths_match(const reference_run& ref, const flat_trie& prefix, const flat_trie& suffix,
                        std::span<const double> forward_totals, std::span<const double> backward_totals) {
  const entry_table& e = ref.index.entries;
  const int T = ref.msgs.num_steps;
  for (int w = 0; w + 1 < static_cast<int>(e.word_starts.size()); ++w) {
    const std::size_t width = ref.index.words[w].size();
    std::vector<int> prefix_path(width), suffix_path(width);
    for (int i : e.entries_of_word(w)) {
      prefix_path[e.position_of_entry[i]] = e.prefix_ids[i];
      suffix_path[width - 1 - e.position_of_entry[i]] = e.suffix_ids[i];
    }
    const std::vector<double> f = path_rows(prefix, prefix_path, ref.angles, 1.0, forward_totals, false);
    const std::vector<double> b = path_rows(suffix, suffix_path, ref.angles, 1.0, backward_totals, true);
    for (int t = 0; t < T; ++t) {
      for (std::size_t k = 0; k < width; ++k) {
        ASSERT_TRUE(same_bits(ref.msgs.forward[t][prefix_path[k]], f[t * width + k]))
            << ref.index.words[w] << " forward step " << t << " depth " << k;
        ASSERT_TRUE(same_bits(ref.msgs.backward[t][suffix_path[k]], b[t * width + k]))
            << ref.index.words[w] << " backward step " << t << " depth " << k;
      }
    }
  }
}

// Visits every step under `plan` and checks each row against the reference;
// the visitor only records, as it may run on several threads.
void expect_rows_match(const reference_run& ref, const pass_plan& plan) {
  SCOPED_TRACE("segment " + std::to_string(plan.segment) + ", workers " + std::to_string(plan.workers));
  const flat_trie prefix = flatten_trie(ref.index.prefix, 0.5, 0.1);
  const flat_trie suffix = flatten_trie(ref.index.suffix, 0.5, 0.1);
  checkpointed_passes passes(prefix, suffix, ref.angles, 1.0, plan);
  const int T = ref.msgs.num_steps;
  std::vector<int> visits(T, 0);
  std::vector<char> forward_ok(T, 0);
  std::vector<char> backward_ok(T, 0);
  passes.run([&](int count, const int* steps, const double* const* f, const double* const* b) {
    for (int j = 0; j < count; ++j) {
      const int t = steps[j];
      ++visits[t];
      forward_ok[t] = same_row(ref.msgs.forward[t], f[j], prefix.size());
      backward_ok[t] = same_row(ref.msgs.backward[t], b[j], suffix.size());
    }
  });
  ASSERT_TRUE(same_row(ref.msgs.backward[0], passes.backward_start(), suffix.size()));
  expect_paths_match(ref, prefix, suffix, passes.forward_totals(), passes.backward_totals());
  for (int t = 0; t < T; ++t) {
    ASSERT_EQ(visits[t], 1) << "step " << t;
    ASSERT_TRUE(forward_ok[t]) << "forward row " << t;
    ASSERT_TRUE(backward_ok[t]) << "backward row " << t;
  }
}

// The kept backward rows, every step's total and the paths made again from
// the recorded totals, on `workers` threads; the same workspace then serves
// a shorter and a longer stroke of the same list.
void expect_kept_rows_match(const reference_run& ref, const std::vector<int>& worker_counts) {
  const flat_trie prefix = flatten_trie(ref.index.prefix, 0.5, 0.1);
  const flat_trie suffix = flatten_trie(ref.index.suffix, 0.5, 0.1);
  const entry_view rel = view_of(ref.index.entries);
  kept_rows rows(prefix, suffix, 1.0);
  const int T = ref.msgs.num_steps;
  for (int workers : worker_counts) {
    SCOPED_TRACE("kept rows, workers " + std::to_string(workers));
    const std::vector<double> shorter(ref.angles.begin(), ref.angles.begin() + (T + 1) / 2);
    rows.run(shorter, rel, workers);  // leaves rows the next run must overwrite
    rows.run(ref.angles, rel, workers);
    for (int t = 0; t < T; ++t) {
      ASSERT_TRUE(same_row(ref.msgs.backward[t], rows.backward(t), suffix.size())) << "backward row " << t;
      double table[256];
      fill_likelihood_table(ref.angles[t], 1.0, table);
      ASSERT_TRUE(same_bits(entry_total(rel, ref.msgs.forward[t], ref.msgs.backward[t], table), rows.total(t)))
          << "total " << t;
    }
    expect_paths_match(ref, prefix, suffix, rows.forward_totals(), rows.backward_totals());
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
    // The same total summed beside up to three other steps' totals.
    for (int count = 1; count <= kInterleaved; ++count) {
      const double* f[kInterleaved];
      const double* b[kInterleaved];
      double tables[kInterleaved][kLikelihoods];
      double sums[kInterleaved];
      for (int j = 0; j < count; ++j) {
        const int u = (t + j) % ref.msgs.num_steps;
        f[j] = ref.msgs.forward[u];
        b[j] = ref.msgs.backward[u];
        fill_likelihood_table(ref.angles[u], 1.0, tables[j]);
      }
      entry_totals(count, rel, f, b, tables, sums);
      ASSERT_TRUE(same_bits(total, sums[0])) << "step " << t << " among " << count;
    }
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
    expect_kept_rows_match(ref, {1, 2, 3, 9});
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
    expect_kept_rows_match(ref, {1, 2, 5});
    expect_weights_match(ref);
  }
}

// The passes keeping no rows leave the totals and backward[0] of the passes
// keeping them, on one thread and on two; and no row passes the bound the
// labels without totals rely on.
TEST(MessageDifferential, StreamedPassesAndTheRowBound) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    case_source source(seed);
    const generated_words words = source.words(12, 6);
    reference_run ref(words, source.angles(1 + source.below(seed % 4 == 0 ? 40 : 12)));
    SCOPED_TRACE(testing::describe(words) + " T=" + std::to_string(ref.angles.size()));
    const flat_trie prefix = flatten_trie(ref.index.prefix, 0.5, 0.1);
    const flat_trie suffix = flatten_trie(ref.index.suffix, 0.5, 0.1);
    kept_rows rows(prefix, suffix, 1.0);
    rows.run(ref.angles, view_of(ref.index.entries), 1);
    const int T = ref.msgs.num_steps;
    for (bool two_threads : {false, true}) {
      streamed_passes workspace(prefix, suffix, 1.0);
      workspace.run(std::vector<double>(ref.angles.begin(), ref.angles.begin() + (T + 1) / 2), two_threads);
      const pass_totals& passes = workspace.run(ref.angles, two_threads);  // over what the shorter run left
      ASSERT_TRUE(same_row(ref.msgs.backward[0], passes.backward_start.data(), suffix.size()));
      ASSERT_TRUE(same_row(rows.forward_totals().data(), passes.forward.data(), T)) << "two threads " << two_threads;
      ASSERT_TRUE(same_row(rows.backward_totals().data(), passes.backward.data(), T)) << "two threads " << two_threads;
    }
    const double forward_bound = row_bound(prefix);
    const double backward_bound = row_bound(suffix);
    for (int t = 0; t < T; ++t) {
      for (int i = 0; i < prefix.size(); ++i) ASSERT_LE(ref.msgs.forward[t][i], forward_bound) << t << " " << i;
      for (int i = 0; i < suffix.size(); ++i) ASSERT_LE(ref.msgs.backward[t][i], backward_bound) << t << " " << i;
    }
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
