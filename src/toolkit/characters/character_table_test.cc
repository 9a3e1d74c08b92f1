/*
 * Runs character_table::parse on small literal tables. Accepted text is compared through the
 * table's accessors, and refused text through message_of, which turns the thrown error into a
 * string so that wording and place are compared in full. The trie test first pins the node range
 * of each depth and then checks every node against its entry and its parent.
 */
#include "vantrel/toolkit/character_table.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::tool {
namespace {

// Gives the message of the refusal, or an empty string when the text is accepted, so a comparison
// with "" asserts that parsing succeeds.
std::string message_of(const std::string& text) {
  try {
    character_table::parse(text, "t.txt");
  } catch (const input_error& e) {
    return e.what();
  }
  return "";
}

TEST(CharacterTable, ReadsNamesWeightsAndStrokeWordsOfEitherForm) {
  // The literal is broken after the byte order mark because the A would otherwise be read as one
  // more hex digit of \xBF. The text also mixes both line endings and has a blank line.
  const character_table plain = character_table::parse("\xEF\xBB\xBF" "A\tR D7\r\n\nB\tR\nC\tD7 * R\n", "t");
  ASSERT_EQ(plain.entries().size(), 3u);
  EXPECT_EQ(plain.stroke_words(), (std::vector<std::string>{"R", "D7", "*"}));
  EXPECT_EQ(plain.entries()[0].name, "A");
  EXPECT_EQ(plain.entries()[2].words, (std::vector<int>{1, 2, 0}));
  for (const character_entry& e : plain.entries()) EXPECT_DOUBLE_EQ(e.weight, 1.0 / 3);

  const character_table weighted = character_table::parse("A\t3\tR  D7\nB\t1\tR\n", "t");
  // 3 / (3 + 1).
  EXPECT_DOUBLE_EQ(weighted.entries()[0].weight, 0.75);
  EXPECT_EQ(weighted.entries()[0].words, (std::vector<int>{0, 1}));  // runs of spaces split once
  EXPECT_EQ(weighted.longest_entry(), 2);
}

TEST(CharacterTable, SharesPrefixesInATrieNumberedDepthByDepth) {
  // A and B share their first stroke; C starts apart; D repeats A's strokes.
  const character_table t = character_table::parse("A\tR D\nB\tR 3 1\nC\tD\nD\tR D\n", "t");
  // The root takes node 0, so depth 1 starts at 1. Ranges exclude their end: 1 and 2 are the two
  // first strokes.
  ASSERT_EQ(t.nodes_at_depth(1), (std::pair{1, 3}));  // R, D
  ASSERT_EQ(t.nodes_at_depth(2), (std::pair{3, 5}));  // R D, R 3
  ASSERT_EQ(t.nodes_at_depth(3), (std::pair{5, 6}));
  EXPECT_EQ(t.nodes_at_depth(4), (std::pair{0, 0}));
  EXPECT_EQ(t.node_of(0, 1), t.node_of(1, 1));
  // A and D have the same strokes under different names, so they share the whole path and end in
  // the same node.
  EXPECT_EQ(t.node_of(0, 2), t.node_of(3, 2));
  EXPECT_NE(t.node_of(0, 2), t.node_of(1, 2));
  for (int e = 0; e < 4; ++e)
    for (int d = 1; d <= static_cast<int>(t.entries()[e].words.size()); ++d) {
      const stroke_trie_node& n = t.nodes()[t.node_of(e, d)];
      EXPECT_EQ(n.depth, d);
      EXPECT_EQ(n.word, t.entries()[e].words[d - 1]);
      EXPECT_EQ(n.parent, d == 1 ? 0 : t.node_of(e, d - 1));
    }
  // C has a single stroke, so entry 2 is absent at depth 2 and is the one that ends at depth 1.
  EXPECT_EQ(std::vector<int>(t.entries_reaching(2).begin(), t.entries_reaching(2).end()),
            (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(std::vector<int>(t.entries_ending(1).begin(), t.entries_ending(1).end()), (std::vector<int>{2}));
  EXPECT_TRUE(t.entries_ending(7).empty());
}

TEST(CharacterTable, RefusesBadLinesNamingFileAndLine) {
  struct bad_case {
    std::string text;
    std::string message;
  };
  // Errors in one line carry its number, with blank lines counted, while errors about the whole
  // table name just the source. The word of 1000 letters is one above the limit and comes second,
  // hence "stroke 2".
  const bad_case cases[] = {
      {"", "t.txt: no entries"},
      {"\n  \n", "t.txt: no entries"},
      {"A R D\n", "t.txt:1: expected NAME<tab>STROKE WORDS or NAME<tab>WEIGHT<tab>STROKE WORDS, got 1 tab-separated field"},
      {"A\t1\t2\tR\n", "t.txt:1: expected NAME<tab>STROKE WORDS or NAME<tab>WEIGHT<tab>STROKE WORDS, got 4 tab-separated fields"},
      {"A\tR\n\nB\t \n", "t.txt:3: no stroke words"},
      {"\tR\n", "t.txt:1: the name is empty"},
      {"A\xFF\tR\n", "t.txt:1: the name \"A\\xFF\" is not UTF-8"},
      {"A\tR Dx\n", "t.txt:1: stroke 2: the word \"Dx\" holds \"x\", which is not one of R9U7L1D3*"},
      {"A\tR " + std::string(1000, 'R') + "\n", "t.txt:1: stroke 2: the word is longer than 999 characters"},
      {"A\tabc\tR\n", "t.txt:1: the weight \"abc\" is not a finite decimal number"},
      {"A\tinf\tR\n", "t.txt:1: the weight \"inf\" is not a finite decimal number"},
      {"A\t0\tR\n", "t.txt:1: the weight 0 must be above 0"},
      {"A\t-2\tR\n", "t.txt:1: the weight -2 must be above 0"},
      {"A\t1\tR\nB\tD\n", "t.txt:2: no weight, while line 1 has one: give every entry a weight or none"},
      {"A\tR\nB\t1\tD\n", "t.txt:2: a weight, while line 1 has none: give every entry a weight or none"},
      {"A\tR D\nB\tR\nA\tR  D\n", "t.txt:3: the same name and stroke words as line 1"},
      {"A\t*\nB\t* *\n", "t.txt: every stroke is *; a table needs a stroke word of a direction"},
  };
  for (const bad_case& c : cases) {
    EXPECT_EQ(message_of(c.text), c.message) << c.text;
  }
  std::string many = "A\t";
  // The loop includes its upper bound and so writes 101 words, one too many. The space at the end
  // adds an empty part, which is not counted.
  for (int i = 0; i <= kMaxEntryStrokes; ++i) many += "R ";
  EXPECT_EQ(message_of(many), "t.txt:1: 101 strokes, more than 100");
  // The same stroke words under two names, and one name with two stroke orders, are entries apart.
  EXPECT_EQ(message_of("A\tR D\nB\tR D\nA\tD R\n"), "");
}

}  // namespace
}  // namespace vantrel::tool
