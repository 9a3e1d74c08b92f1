#include "suffix_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index_tables.h"
#include "trie_fixture.h"
#include "vantrel/decoder_index.h"

namespace vantrel {
namespace {

// The suffix trie of seeded words over `letters`, with the standard shares.
flat_trie suffix_trie_of(int words, const std::string& letters, unsigned seed) {
  std::mt19937 random(seed);
  testing::word_pairs pairs;
  for (int w = 0; w < words; ++w) {
    std::string word;
    for (int k = 1 + static_cast<int>(random() % 9); k > 0; --k) word += letters[random() % letters.size()];
    pairs.emplace_back(word, 1.0 + static_cast<double>(random() % 7));
  }
  const word_list list = testing::list_of(pairs);
  return flatten_trie(make_decoder_index(list.get())->tables().suffix, 0.5, 0.1);
}

// Each group a trie of its own in pre-order whose nodes are the whole
// trie's (same character, share, kind, parent), every leaf in exactly one
// group, and the groups near the same size.
void expect_sound_split(const flat_trie& trie, const std::vector<suffix_group>& groups, double most_over_fair) {
  std::vector<int> leaf_groups(trie.size(), 0);
  std::size_t largest = 0;
  for (const suffix_group& g : groups) {
    ASSERT_EQ(g.trie.size(), static_cast<int>(g.full_ids.size()));
    EXPECT_EQ(g.full_ids[0], 0);
    EXPECT_EQ(g.trie.keep, trie.keep);
    for (int v = 0; v < g.trie.size(); ++v) {
      const flat_node& mine = g.trie.nodes[v];
      const flat_node& whole = trie.nodes[g.full_ids[v]];
      EXPECT_EQ(mine.ch, whole.ch);
      EXPECT_EQ(mine.kind, whole.kind);
      EXPECT_EQ(mine.share, whole.share);
      if (v == 0) continue;
      EXPECT_LT(g.full_ids[v - 1], g.full_ids[v]);
      ASSERT_LT(mine.parent, v);
      EXPECT_EQ(g.full_ids[mine.parent], whole.parent);
      if (mine.kind == trie_table::kLeaf) ++leaf_groups[g.full_ids[v]];
    }
    largest = std::max(largest, g.full_ids.size());
  }
  for (int v = 0; v < trie.size(); ++v)
    EXPECT_EQ(leaf_groups[v], trie.nodes[v].kind == trie_table::kLeaf ? 1 : 0) << "node " << v;
  EXPECT_LE(static_cast<double>(largest), most_over_fair * trie.size() / static_cast<double>(groups.size()));
}

TEST(SuffixGroups, SplitsIntoBalancedGroupsOfWholeSubtrees) {
  struct split_case {
    const char* what;
    flat_trie trie;
    int groups;
    std::size_t made;
  };
  const std::vector<split_case> cases = {
      {"every direction", suffix_trie_of(3000, "R9U7L1D3*", 1), 4, 4},
      {"two letters: the root's subtrees split further", suffix_trie_of(3000, "RU", 2), 4, 4},
      {"three groups", suffix_trie_of(2000, "R9U7L1D3", 3), 3, 3},
      // Only the root's one child and the chain below it: one subtree of
      // one leaf, so one group, the trie itself.
      {"one word", suffix_trie_of(1, "R", 4), 4, 1},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<suffix_group> groups = split_suffix_trie(c.trie, c.groups);
    ASSERT_EQ(groups.size(), c.made);
    expect_sound_split(c.trie, groups, 1.15);
  }
}

TEST(SuffixGroups, OneGroupBelowSomeSizeAndAtMostFour) {
  EXPECT_EQ(suffix_group_count(1), 1);
  EXPECT_EQ(suffix_group_count(39999), 1);
  EXPECT_EQ(suffix_group_count(40000), 2);
  EXPECT_EQ(suffix_group_count(10000000), 4);
  const flat_trie small = suffix_trie_of(18, "R9U7L1D3", 5);
  const std::vector<suffix_group> one = split_suffix_trie(small, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].trie.size(), small.size());
  for (int v = 0; v < small.size(); ++v) EXPECT_EQ(one[0].full_ids[v], v);
}

}  // namespace
}  // namespace vantrel
