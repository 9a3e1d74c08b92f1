/*
 * Checks the relation that links each position of a marked word to a prefix-trie node and a
 * suffix-trie node. The expected tables are compared entry by entry, so they fix the order as well
 * as the content: prefix nodes in pre-order, and within one prefix node the suffix nodes in
 * pre-order. For distinct words without markers inside, the number of entries is the sum of the
 * marked lengths, such as 4 + 4 + 3 = 11 for RD, RU and L.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trie_fixture.h"

using vantrel::testing::built_tries;

namespace {

struct entry_row {
  std::string prefix, suffix, word;
  char label;
  int prefix_id, suffix_id;
};

// The count is asserted before the loop, so rows is never indexed past its end.
void expect_entries(const unification_relation& rel, const std::vector<entry_row>& rows) {
  ASSERT_EQ(rel.num_entries, static_cast<int>(rows.size()));
  for (int i = 0; i < rel.num_entries; ++i) {
    const entry_row& r = rows[i];
    EXPECT_EQ(rel.prefixes[i], r.prefix) << "entry " << i;
    EXPECT_EQ(rel.suffixes[i], r.suffix) << "entry " << i;
    EXPECT_EQ(rel.words[i], r.word) << "entry " << i;
    EXPECT_EQ(rel.labels[i], r.label) << "entry " << i;
    EXPECT_EQ(rel.prefix_ids[i], r.prefix_id) << "entry " << i;
    EXPECT_EQ(rel.suffix_ids[i], r.suffix_id) << "entry " << i;
  }
}

TEST(UnifyTest, RdRuL) {
  built_tries t{{{"RD", 0.5}, {"RU", 0.3}, {"L", 0.2}}};
  expect_entries(t.rel, {
                            {"^", "^RD$", "^RD$", '^', 0, 3},
                            {"^", "^L$", "^L$", '^', 0, 5},
                            {"^", "^RU$", "^RU$", '^', 0, 8},
                            {"^L", "L$", "^L$", 'L', 1, 4},
                            {"^L$", "$", "^L$", '$', 2, 0},
                            {"^R", "RD$", "^RD$", 'R', 3, 2},
                            {"^R", "RU$", "^RU$", 'R', 3, 7},
                            {"^RD", "D$", "^RD$", 'D', 4, 1},
                            {"^RD$", "$", "^RD$", '$', 5, 0},
                            {"^RU", "U$", "^RU$", 'U', 6, 6},
                            {"^RU$", "$", "^RU$", '$', 7, 0},
                        });
  // Entries of one prefix node share one prefix text.
  EXPECT_EQ(t.rel.prefixes[0], t.rel.prefixes[2]);
  // These are char pointers, so the check compares addresses, not text. free_unification relies on
  // the sharing: it frees a prefix once per run of equal prefix ids.
  EXPECT_EQ(t.rel.prefixes[5], t.rel.prefixes[6]);
}

TEST(UnifyTest, OneWordIsAPrefixOfAnother) {
  built_tries t{{{"R", 1}, {"RD", 1}}};
  expect_entries(t.rel, {
                            {"^", "^RD$", "^RD$", '^', 0, 3},
                            {"^", "^R$", "^R$", '^', 0, 5},
                            {"^R", "RD$", "^RD$", 'R', 1, 2},
                            {"^R", "R$", "^R$", 'R', 1, 4},
                            {"^R$", "$", "^R$", '$', 2, 0},
                            {"^RD", "D$", "^RD$", 'D', 3, 1},
                            {"^RD$", "$", "^RD$", '$', 4, 0},
                        });
}

TEST(UnifyTest, SingleWordDuplicatesAndEmpty) {
  const std::vector<entry_row> l = {
      {"^", "^L$", "^L$", '^', 0, 2},
      {"^L", "L$", "^L$", 'L', 1, 1},
      {"^L$", "$", "^L$", '$', 2, 0},
  };
  built_tries once{{{"L", 1}}};
  expect_entries(once.rel, l);
  // Duplicates run along one path in both tries, so they add no entries, whatever their weights.
  built_tries twice{{{"L", 1}, {"L", 3}}};
  expect_entries(twice.rel, l);
  // Each trie is then a lone root, and the path "^" does not match the suffix root '$'.
  built_tries empty{{}};
  expect_entries(empty.rel, {});
}

// Backwards the words are R and RD. Below R the suffix trie puts D before '^', so DR comes first
// although it was listed second.
TEST(UnifyTest, StartEntriesFollowTheSuffixTrieOrder) {
  built_tries t{{{"R", 1}, {"DR", 1}}};
  EXPECT_STREQ(t.rel.words[0], "^DR$");
  EXPECT_STREQ(t.rel.words[1], "^R$");
}

TEST(UnifyTest, LongWordsDoNotOverrunTheBuffers) {
  // 997 letters fill the fixed path of old; longer words simply fit.
  // Letters without a period keep the suffix search short.
  std::string long_word;
  unsigned state = 12345;
  for (int i = 0; i < 1200; ++i) {
    // Unsigned arithmetic wraps by definition. The lowest three bits of state repeat every 8
    // steps, so the letter is taken from bit 16 upwards.
    state = state * 1103515245u + 12345u;
    long_word += "R9U7L1D3"[(state >> 16) % 8];
  }
  built_tries t{{{long_word, 1}, {"U", 1}}};
  // One entry per character of each marked word: 1200 + 2 for the long one and 3 for "^U$".
  ASSERT_EQ(t.rel.num_entries, 1202 + 3);
  const std::string marked = "^" + long_word + "$";
  // Which word comes first depends on the last letter of the generated word, so both places are
  // accepted.
  EXPECT_TRUE(t.rel.words[0] == marked || t.rel.words[1] == marked);
  int whole = 0;
  // Only the entry at the closing '$' has the whole marked word as its prefix.
  for (int i = 0; i < t.rel.num_entries; ++i) whole += t.rel.prefixes[i] == marked;
  EXPECT_EQ(whole, 1);
}

TEST(UnifyTest, MarkersInsideWordsNeverOverrunTheArrays) {
  // Both words end at the same "$" leaf of the prefix trie but keep two
  // leaves in the suffix trie, so there are more entries than prefix leaves.
  built_tries t{{{"R$D", 1}, {"R$U", 1}}};
  // The prefix trie is just "^R$", and each of its backward paths "^", "R^" and "$R^" is found at
  // two suffix nodes, giving 3 * 2 entries.
  EXPECT_EQ(t.rel.num_entries, 6);
}

TEST(PrintUnificationTest, ListingOfSingleWordAndEmpty) {
  auto listing = [](const unification_relation& rel) {
    return vantrel::testing::captured([&](FILE* out) { print_unification(out, rel); });
  };
  built_tries one{{{"L", 1}}};
  EXPECT_EQ(listing(one.rel),
            "relation has 3 entries:\n"
            " (^, ^L$, ^L$, '^', 0, 2)\n"
            " (^L, L$, ^L$, 'L', 1, 1)\n"
            " (^L$, $, ^L$, '$', 2, 0)\n");
  built_tries empty{{}};
  EXPECT_EQ(listing(empty.rel), "relation has 0 entries:\n");
}

}  // namespace
