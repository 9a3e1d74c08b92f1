/*
 * Checks how tries are built, queried and drawn, using short word lists whose nodes can be listed
 * in full. One helper walks a table of expected nodes by id, which exercises the lookup along with
 * the builder, while the shape tests compare only the characters in pre-order. Children are
 * ordered by unsigned byte value, so '$' comes before the letters and '^' after the capitals, and
 * the expected ids depend on that order. The drawing tests compare text to the last blank.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trie_fixture.h"

using vantrel::testing::built_tries;
using vantrel::testing::preorder_chars;
using vantrel::testing::list_of;
using vantrel::testing::word_pairs;

namespace {

// The three child columns run in parallel, and the length of child_chars is the expected number of
// children; a leaf has them empty.
struct node_row {
  int id;
  char ch;
  std::string child_chars;
  std::vector<int> child_ids;
  std::vector<double> child_probs;
};

// The node count is asserted first, so a missing node stops the helper before get_node can throw
// for its id. An assertion here leaves only this helper, not the calling test.
void expect_nodes(const prefix_tree& root, const std::vector<node_row>& rows) {
  ASSERT_EQ(count_nodes(root), static_cast<int>(rows.size()));
  for (const node_row& r : rows) {
    const prefix_tree n = get_node(root, r.id);
    EXPECT_EQ(n.id, r.id);
    EXPECT_EQ(n.ch, r.ch) << "node " << r.id;
    ASSERT_EQ(n.num_children, static_cast<int>(r.child_chars.size())) << "node " << r.id;
    for (int k = 0; k < n.num_children; ++k) {
      EXPECT_EQ(n.child_chars[k], r.child_chars[k]) << "node " << r.id;
      EXPECT_EQ(n.child_ids[k], r.child_ids[k]) << "node " << r.id;
      // The id and character of a child are stored both in the parent's arrays and in the child
      // itself; the two copies must agree.
      EXPECT_EQ(n.children[k].id, n.child_ids[k]);
      EXPECT_EQ(n.children[k].ch, n.child_chars[k]);
      EXPECT_DOUBLE_EQ(n.child_probs[k], r.child_probs[k]) << "node " << r.id;
    }
  }
}

word_pairs r_rd_d() { return {{"R", 0.25}, {"RD", 0.5}, {"D", 0.25}}; }

// R and RD share node 3, whose outgoing probabilities are conditional: 0.25 / 0.75 for ending and
// 0.5 / 0.75 for going on to D.
TEST(MakeTreeTest, PrefixTrieOfRRdD) {
  built_tries t(r_rd_d());
  expect_nodes(t.prefix, {
                             {0, '^', "DR", {1, 3}, {0.25, 0.75}},
                             {1, 'D', "$", {2}, {1}},
                             {2, '$', "", {}, {}},
                             {3, 'R', "$D", {4, 5}, {1.0 / 3, 2.0 / 3}},
                             {4, '$', "", {}, {}},
                             {5, 'D', "$", {6}, {1}},
                             {6, '$', "", {}, {}},
                         });
}

TEST(MakeTreeTest, SuffixTrieOfRRdD) {
  built_tries t(r_rd_d());
  expect_nodes(t.suffix, {
                             {0, '$', "DR", {1, 5}, {0.75, 0.25}},
                             {1, 'D', "R^", {2, 4}, {2.0 / 3, 1.0 / 3}},
                             {2, 'R', "^", {3}, {1}},
                             {3, '^', "", {}, {}},
                             {4, '^', "", {}, {}},
                             {5, 'R', "^", {6}, {1}},
                             {6, '^', "", {}, {}},
                         });
}

// Ids start at whatever the counter holds: seven nodes from 10 take ids 10 to 16 and leave it at
// 17.
TEST(MakeTreeTest, CounterAdvancesByTheNodesMade) {
  const vantrel::word_list words = list_of(r_rd_d());
  int counter = 10;
  prefix_tree root = make_tree(words.get(), &counter, '^', '^', '$');
  EXPECT_EQ(root.id, 10);
  EXPECT_EQ(counter, 17);
  // The root comes straight from make_tree, so no fixture owns it and the test has to release it.
  free_tree(root);

  const vantrel::word_list none;
  int empty_counter = 0;
  prefix_tree empty = make_tree(none.get(), &empty_counter, '^', '^', '$');
  EXPECT_EQ(empty.num_children, 0);
  EXPECT_EQ(empty_counter, 1);
  free_tree(empty);
}

TEST(MakeTreeTest, ShapesByCase) {
  struct row {
    word_pairs words;
    std::string prefix_chars;
    std::string suffix_chars;
  };
  // Each string lists node characters in pre-order, so a branch shows as a return to an earlier
  // level: in "$D$R^R^" the last two characters are the path of the word R.
  std::vector<row> rows;
  rows.push_back({{{"R", 1}}, "^R$", "$R^"});
  rows.push_back({{{"R", 0.5}, {"R", 0.5}}, "^R$", "$R^"});          // duplicates share a path
  rows.push_back({{{"^R", 1}}, "^^R$", "$R^"});                    // root char is ordinary
  rows.push_back({{{"R^", 1}}, "^R^$", "$^"});                      // ends at the suffix end marker
  rows.push_back({{{"R$D", 1}, {"R", 1}}, "^R$", "$D$R^R^"});        // ends at the prefix end marker
  rows.push_back({{{"\xC3R", 1}, {"U", 1}}, "^U$\xC3R$", "$R\xC3^U^"});  // high bytes sort last
  for (row& r : rows) {
    built_tries t(std::move(r.words));
    EXPECT_EQ(preorder_chars(t.prefix), r.prefix_chars);
    EXPECT_EQ(preorder_chars(t.suffix), r.suffix_chars);
  }
}

// Below L the only weight is 0, and normalising a zero sum gives the uniform 1/1. That is why
// nodes 1 and 2 show probability 1 although the root gives L nothing.
TEST(MakeTreeTest, ZeroWeightWordKeepsItsPath) {
  built_tries t({{"R", 1}, {"LD", 0}});
  expect_nodes(t.prefix, {
                             {0, '^', "LR", {1, 4}, {0, 1}},
                             {1, 'L', "D", {2}, {1}},
                             {2, 'D', "$", {3}, {1}},
                             {3, '$', "", {}, {}},
                             {4, 'R', "$", {5}, {1}},
                             {5, '$', "", {}, {}},
                         });
}

// The tries of {RD, RU, L}.
class TrieQueryTest : public ::testing::Test {
 protected:
  built_tries t{{{"RD", 0.5}, {"RU", 0.3}, {"L", 0.2}}};
};

// Node 3 is the R subtree with ids 3 to 7, hence five nodes and two leaves.
TEST_F(TrieQueryTest, GetNodeAndCounts) {
  EXPECT_EQ(preorder_chars(t.prefix), "^L$RD$U$");
  EXPECT_EQ(preorder_chars(t.suffix), "$DR^L^UR^");
  EXPECT_EQ(get_node(t.prefix, 0).id, 0);
  EXPECT_EQ(get_node(t.prefix, 6).ch, 'U');
  EXPECT_EQ(get_node(t.prefix, 2).ch, '$');
  EXPECT_EQ(count_nodes(t.prefix), 8);
  EXPECT_EQ(count_nodes(t.suffix), 9);
  EXPECT_EQ(count_leaves(t.prefix), 3);
  EXPECT_EQ(count_leaves(t.suffix), 3);
  EXPECT_EQ(count_nodes(get_node(t.prefix, 3)), 5);
  EXPECT_EQ(count_leaves(get_node(t.prefix, 3)), 2);
  EXPECT_EQ(count_nodes(get_node(t.prefix, 2)), 1);
  // The last child takes any id from its own upwards, so the search from node 1 for id 7 goes to
  // leaf 2 and only there finds that the id is absent.
  EXPECT_THROW(get_node(get_node(t.prefix, 1), 7), std::out_of_range);
}

// The size counts the closing NUL, so size 3 leaves room for two characters and size 1 for none.
// The text leaves out the character of the starting node, which makes id 0 the empty string.
TEST_F(TrieQueryTest, GetStringBySize) {
  struct row {
    bool suffix;
    int id;
    int size;
    std::string expected;  // "untouched" when nothing may be written
  };
  const std::vector<row> rows = {
      {true, 8, 9, "UR^"},   {true, 8, 3, "UR"},  {true, 8, 1, ""},
      {true, 8, 0, "untouched"}, {true, 8, -1, "untouched"}, {false, 5, 10, "RD$"},
      {false, 0, 10, ""},    {false, 7, 10, "RU$"},
  };
  for (const row& r : rows) {
    char buf[16] = "untouched";
    get_string(r.suffix ? t.suffix : t.prefix, r.id, buf, r.size);
    EXPECT_EQ(std::string(buf), r.expected) << r.id << " size " << r.size;
  }
}

// A match must run from some node down to a leaf. That is why "R^" is found at nodes 2 and 7,
// while "RD" and "$L" are found nowhere: the first is not a path here and the second stops above
// the leaf.
TEST_F(TrieQueryTest, ContainsFixAndFindString) {
  struct row {
    std::string s;
    std::vector<int> found;
  };
  const std::vector<row> rows = {
      {"R^", {2, 7}}, {"^", {3, 5, 8}}, {"L^", {4}}, {"DR^", {1}},
      {"$L^", {0}},   {"RD", {}},       {"", {}},    {"$L", {}},
  };
  // The row is copied because find_string takes a mutable char pointer.
  for (row r : rows) {
    // One slot per node of the suffix trie is enough, since a node is reported at most once.
    int out[9] = {};
    const int n = find_string(r.s.data(), t.suffix, out);
    EXPECT_EQ(std::vector<int>(out, out + n), r.found) << r.s;
  }
  // Unlike find_string, contains_fix tries only the given node, so "^" fails here because the
  // root's character is '$'.
  for (std::string s : {"$L", "$LL^", "^", ""}) EXPECT_FALSE(contains_fix(s.data(), t.suffix)) << s;
  std::string hit = "$L^";
  EXPECT_TRUE(contains_fix(hit.data(), t.suffix));
}

// The odd length checks that the middle character stays, and the empty string that no swap is
// tried.
TEST(ReverseTest, InPlace) {
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"R", "R"}, {"RU", "UR"}, {"$UR", "RU$"}, {"abcde", "edcba"}}) {
    reverse(in.data());
    EXPECT_EQ(in, out);
  }
}

std::string printed(const prefix_tree& root) {
  return vantrel::testing::captured([&](FILE* out) { print_tree(out, root); });
}

// A separator line repeats the indent and the blanked cell, so it ends in blanks that belong to
// the expected text. Under a last child the bar is replaced by a blank, as in the column below R
// in the first drawing.
TEST(PrintTreeTest, DrawsBothTriesOfRRdD) {
  built_tries t(r_rd_d());
  EXPECT_EQ(printed(t.prefix),
            "0--(^-D, 0.25)->1--(D-$, 1.00)->2\n"
            "|               \n"
            "+--(^-R, 0.75)->3--(R-$, 0.33)->4\n"
            "                |               \n"
            "                +--(R-D, 0.67)->5--(D-$, 1.00)->6\n");
  EXPECT_EQ(printed(t.suffix),
            "0--($-D, 0.75)->1--(D-R, 0.67)->2--(R-^, 1.00)->3\n"
            "|               |               \n"
            "|               +--(D-^, 0.33)->4\n"
            "|               \n"
            "+--($-R, 0.25)->5--(R-^, 1.00)->6\n");
}

TEST(PrintTreeTest, SmallAndWideCases) {
  built_tries empty{{}};
  EXPECT_EQ(printed(empty.prefix), "0\n");
  built_tries one{{{"R", 1}}};
  EXPECT_EQ(printed(one.prefix), "0--(^-R, 1.00)->1--(R-$, 1.00)->2\n");
  // Ids of two digits widen the first cell; the later "+" stays under the id.
  built_tries wide{{{"RRRRRRRRRR", 1}, {"RRRRRRRRRRD", 1}}};
  const std::string text = printed(wide.prefix);
  // Nodes 0 to 9 each print a cell of 16 characters, which puts node 10 at column 160. Its own
  // cell has 17, so the line between its children is a bar and 16 blanks.
  const std::string pad(160, ' ');
  EXPECT_NE(text.find("\n" + pad + "|" + std::string(16, ' ') + "\n" + pad +
                      "+--(R-D, 0.50)->12--(D-$, 1.00)->13\n"),
            std::string::npos)
      << text;
  // Negative weights print wide probabilities; the cell grows to fit them.
  built_tries huge{{{"R", 1e300}, {"U", -1e300}, {"D", 1e-300}}};
  const std::string big = printed(huge.prefix);
  // Printed with two decimals, 1e300 alone has 301 digits before the point.
  EXPECT_GT(big.size(), 300u);
  EXPECT_EQ(big.back(), '\n');
}

}  // namespace
