// The index's trie tables and walked relation, as the records they make,
// against the reference operations (make_prefix_tree, make_suffix_tree,
// unify): node for node, entry for entry, string for string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "random_word_lists.h"
#include "relation_index.h"
#include "trie_table_build.h"
#include "vantrel/decoder_index.h"
#include "vantrel/vantrel.h"

namespace vantrel {
namespace {

using testing::case_source;
using testing::generated_words;
using testing::normalised_list;
using testing::same_bits;

struct trie_owner {
  prefix_tree root;
  ~trie_owner() { free_tree(root); }
};

struct relation_owner {
  unification_relation rel;
  ~relation_owner() { free_unification(rel); }
};

void expect_same_trie(const prefix_tree& want, const prefix_tree& got) {
  ASSERT_EQ(want.ch, got.ch);
  ASSERT_EQ(want.id, got.id);
  ASSERT_EQ(want.num_children, got.num_children) << "node " << want.id;
  for (int k = 0; k < want.num_children; ++k) {
    ASSERT_EQ(want.child_chars[k], got.child_chars[k]) << "node " << want.id;
    ASSERT_EQ(want.child_ids[k], got.child_ids[k]) << "node " << want.id;
    ASSERT_TRUE(same_bits(want.child_probs[k], got.child_probs[k]))
        << "node " << want.id << " child " << k << ": " << want.child_probs[k] << " vs " << got.child_probs[k];
    expect_same_trie(want.children[k], got.children[k]);
  }
}

void expect_same_relation(const unification_relation& want, const unification_relation& rel,
                          const entry_table& got) {
  ASSERT_EQ(want.num_entries, rel.num_entries);
  for (int i = 0; i < want.num_entries; ++i) {
    ASSERT_STREQ(want.prefixes[i], rel.prefixes[i]) << "entry " << i;
    ASSERT_STREQ(want.suffixes[i], rel.suffixes[i]) << "entry " << i;
    ASSERT_STREQ(want.words[i], rel.words[i]) << "entry " << i;
    ASSERT_EQ(want.labels[i], rel.labels[i]) << "entry " << i;
    ASSERT_EQ(want.prefix_ids[i], rel.prefix_ids[i]) << "entry " << i;
    ASSERT_EQ(want.suffix_ids[i], rel.suffix_ids[i]) << "entry " << i;
    // One prefix text per prefix node, as free_unification expects.
    if (i > 0 && rel.prefix_ids[i] == rel.prefix_ids[i - 1]) {
      ASSERT_EQ(rel.prefixes[i], rel.prefixes[i - 1]);
    }
    // The entry's position agrees with its strings, and its word number with
    // the words (below).
    ASSERT_EQ(got.position_of_entry[i], static_cast<int>(std::strlen(rel.prefixes[i])) - 1);
  }
  for (int i = 0; i < rel.num_entries; ++i) {
    for (int j = i + 1; j < rel.num_entries; ++j) {
      ASSERT_EQ(got.word_of_entry[i] == got.word_of_entry[j], std::strcmp(rel.words[i], rel.words[j]) == 0);
    }
  }
}

void expect_fast_paths_match(const generated_words& list) {
  SCOPED_TRACE(testing::describe(list));
  const word_list dist = normalised_list(list);
  trie_owner prefix{make_prefix_tree(dist.get())};
  trie_owner suffix{make_suffix_tree(dist.get())};
  const index_tables index = make_index_tables(dist.get());
  trie_owner fast_prefix{pointer_trie(index.prefix)};
  trie_owner fast_suffix{pointer_trie(index.suffix)};
  expect_same_trie(prefix.root, fast_prefix.root);
  expect_same_trie(suffix.root, fast_suffix.root);

  relation_owner want{unify(prefix.root, suffix.root)};
  relation_owner got{string_relation(index)};
  expect_same_relation(want.rel, got.rel, index.entries);
  for (int i = 0; i < got.rel.num_entries; ++i) {
    ASSERT_STREQ(got.rel.words[i], index.words[index.entries.word_of_entry[i]].c_str()) << "entry " << i;
  }
}

TEST(TrieRelationDifferential, FixedWordLists) {
  const std::vector<generated_words> cases = {
      {{"RU", "UL", "D"}, {2, 1, 1}},           // the worked example
      {{"R", "RD"}, {1, 1}},                    // a word that is a prefix of another
      {{"R", "DR"}, {1, 1}},                    // a word that is a suffix of another
      {{"RU", "RU", "L"}, {1, 2, 3}},           // a duplicate
      {{"R", "LD"}, {1, 0}},                    // a zero weight, uniform below it
      {{"U", "U7"}, {0, 0}},                    // all weights zero
      {{"*", "R*", "*R*"}, {1, 1, 1}},          // the wildcard
      {{"", "R"}, {1, 1}},                      // an empty word (embedders only)
      {{std::string(200, 'R'), "R"}, {1, 1}},   // a deep trie
  };
  for (const generated_words& list : cases) expect_fast_paths_match(list);
}

TEST(TrieRelationDifferential, RandomWordLists) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    case_source source(seed);
    expect_fast_paths_match(source.words(seed % 3 == 0 ? 60 : 8, seed % 5 == 0 ? 12 : 5));
  }
}

TEST(TrieRelationDifferential, EmptyListGivesEmptyRelation) {
  stringdist empty{nullptr, nullptr, 0};
  const index_tables index = make_index_tables(empty);
  trie_owner prefix{pointer_trie(index.prefix)};
  EXPECT_EQ(prefix.root.num_children, 0);
  relation_owner got{string_relation(index)};
  EXPECT_EQ(got.rel.num_entries, 0);
  EXPECT_TRUE(index.words.empty());
}

// The index makes its records once, on first use, whichever thread asks
// first, and they are the ones the reference operations make.
TEST(TrieRelationDifferential, IndexMakesItsRecordsOnceOnDemand) {
  const word_list dist = normalised_list(generated_words{{"RU", "UL", "D", "RUL"}, {2, 1, 1, 1}});
  const decoder_index index(dist.get());
  const long long before = step_records_made();
  std::vector<std::thread> askers;
  std::vector<const void*> seen(6);
  for (int k = 0; k < 6; ++k) {
    askers.emplace_back([&, k] {
      seen[k] = k % 3 == 0 ? static_cast<const void*>(&index.prefix_trie())
              : k % 3 == 1 ? static_cast<const void*>(&index.suffix_trie())
                           : static_cast<const void*>(&index.relation());
    });
  }
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(step_records_made() - before, 3);
  for (int k = 3; k < 6; ++k) EXPECT_EQ(seen[k], seen[k - 3]);
  trie_owner prefix{make_prefix_tree(dist.get())};
  trie_owner suffix{make_suffix_tree(dist.get())};
  expect_same_trie(prefix.root, index.prefix_trie());
  expect_same_trie(suffix.root, index.suffix_trie());
  relation_owner want{unify(prefix.root, suffix.root)};
  expect_same_relation(want.rel, index.relation(), index.tables().entries);
}

}  // namespace
}  // namespace vantrel
