#include "vantrel/live.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "trie_fixture.h"
#include "vantrel/likelihood.h"

namespace {

using vantrel::live_guess;
using vantrel::testing::built_tries;
using vantrel::testing::list_of;
using vantrel::testing::word_pairs;

constexpr double R = 0.0, U = 1.5707963267948966, L = 3.141592653589793, D = -1.5707963267948966;

const word_pairs kWords = {{"RU", 0.3}, {"RUL", 0.1}, {"RD", 0.2}, {"UL", 0.2}, {"D", 0.1}, {"R9*", 0.1}};

const std::vector<std::vector<double>> kStrokes = {
    {R}, {R, R, R}, {R, R, U, U}, {U, U, L, L, L, L}, {D, 0.4, 2.0}, {R, R, R, U, U, U, L, L, L, 0.3}};

double sum_of(const std::vector<live_guess>& guesses) {
  double sum = 0;
  for (const live_guess& g : guesses) sum += g.probability;
  return sum;
}

// The definition computed with the step-by-step operations: the last forward
// row weighted by the last angle, normalised, and passed down the pointer
// trie, each word gathering its path's masses times its share below them.
void gather(const prefix_tree& node, const std::vector<double>& mass, double from_above, std::string path,
            std::map<std::string, double>& out) {
  const double here = from_above + mass[node.id];
  path += node.ch;
  if (node.num_children == 0) out[path] = here;
  for (int k = 0; k < node.num_children; ++k) gather(node.children[k], mass, here * node.child_probs[k], path, out);
}

// The filtered masses of the prefix-trie nodes, by id.
std::vector<double> reference_masses(const built_tries& t, std::vector<double> angles) {
  messages m = generate_msgs(angles.data(), static_cast<int>(angles.size()), t.prefix, t.suffix);
  double table[256];
  vantrel::fill_likelihood_table(angles.back(), 1.0, table);
  std::vector<double> mass(m.num_forward);
  double total = 0;
  for (int v = 0; v < m.num_forward; ++v) {
    mass[v] = table[static_cast<unsigned char>(get_node(t.prefix, v).ch)] * m.forward[angles.size() - 1][v];
    total += mass[v];
  }
  free_messages(m);
  for (double& x : mass) x /= total;
  return mass;
}

std::map<std::string, double> reference_guesses(const word_pairs& words, const std::vector<double>& angles) {
  built_tries t{words};
  std::map<std::string, double> out;
  gather(t.prefix, reference_masses(t, angles), 0.0, "", out);
  return out;
}

TEST(LiveGuessesTest, AreTheFilteredMassGatheredDownEachWordsPath) {
  const vantrel::decoder dec(list_of(kWords).get());
  for (const std::vector<double>& angles : kStrokes) {
    SCOPED_TRACE(testing::PrintToString(angles));
    const std::vector<live_guess> all = vantrel::live_guesses(dec, angles, 0);
    const std::map<std::string, double> expected = reference_guesses(kWords, angles);
    ASSERT_EQ(all.size(), expected.size());
    for (const live_guess& g : all) EXPECT_NEAR(g.probability, expected.at(g.word), 1e-14) << g.word;
    EXPECT_NEAR(sum_of(all), 1.0, 1e-12);
    for (std::size_t k = 1; k < all.size(); ++k) EXPECT_GE(all[k - 1].probability, all[k].probability);
  }
}

// Words right under the root, and strokes of one and two samples. The
// weights are normalised, as every reader gives them: the trie's root keeps
// the weights as given, so a list that sums to 2 would make the guesses sum
// to about 2 as well.
TEST(LiveGuessesTest, ShortWordsAndShortStrokesMatchTheDefinition) {
  const std::vector<word_pairs> lists = {{{"R", 0.5}, {"U", 0.5}}, {{"R", 1}}, {{"R", 0.5}, {"RU", 0.25}, {"U", 0.25}}};
  const std::vector<std::vector<double>> strokes = {{0.1}, {0.1, 0.0}, {0.1, 0.0, 1.5}};
  for (const word_pairs& words : lists) {
    const vantrel::decoder dec(list_of(words).get());
    for (const std::vector<double>& angles : strokes) {
      SCOPED_TRACE(testing::PrintToString(angles));
      const std::map<std::string, double> expected = reference_guesses(words, angles);
      const std::vector<live_guess> all = vantrel::live_guesses(dec, angles, 0);
      for (const live_guess& g : all) EXPECT_NEAR(g.probability, expected.at(g.word), 1e-14) << g.word;
      EXPECT_NEAR(sum_of(all), 1.0, 1e-12);
    }
  }
}

TEST(LiveGuessesTest, SumToOneUnderOtherSettings) {
  const vantrel::word_list words = list_of(kWords);
  for (const vantrel::model_settings& s : {vantrel::model_settings{0.3, 0.9, 0.4}, vantrel::model_settings{2.0, 1.0, 1.0},
                                           vantrel::model_settings{0.6, 0.2, 0.05}}) {
    const vantrel::decoder dec(words.get(), s);
    for (const std::vector<double>& angles : kStrokes) EXPECT_NEAR(sum_of(vantrel::live_guesses(dec, angles, -1)), 1.0, 1e-12);
  }
}

// A stroke that has drawn the first letters of a word ranks first a word
// with that prefix, and says the stroke is at the last letter drawn.
TEST(LiveGuessesTest, TheDrawnPrefixLeads) {
  const vantrel::decoder dec(list_of({{"RUL", 1}, {"RDL", 1}, {"ULD", 1}, {"LDR", 1}, {"DRU", 1}}).get());
  struct row {
    std::vector<double> angles;
    std::string word;
    int letter;
  };
  const std::vector<row> rows = {
      {{R, R, R, R}, "^R", 1},
      {{R, R, R, U, U, U}, "^RU", 2},
      {{R, R, R, D, D, D}, "^RD", 2},
      {{U, U, U, L, L, L}, "^UL", 2},
      {{L, L, L, D, D, D}, "^LD", 2},
      {{D, D, D, R, R, R, U, U, U}, "^DRU", 3},
  };
  for (const row& r : rows) {
    const std::vector<live_guess> top = vantrel::live_guesses(dec, r.angles, 1);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].word.substr(0, r.word.size()), r.word);
    EXPECT_EQ(top[0].letter, r.letter) << r.word;
  }
}

TEST(LiveGuessesTest, TopCountsAndTiesFollowDecode) {
  // Equal weights and a stroke halfway between R and U: ^RU$ and ^UR$ tie
  // in both rankings, and come in decode()'s order (by suffix-trie leaf,
  // which is not the order of the prefix trie's leaves).
  const vantrel::decoder dec(list_of({{"RU", 1}, {"UR", 1}}).get());
  const std::vector<double> angles = {U / 2, U / 2, U / 2, U / 2};
  const vantrel::decode_result decoded = dec.decode(angles, {.top = 2});
  const std::vector<live_guess> all = vantrel::live_guesses(dec, angles, 0);
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(decoded.top[0].probability, decoded.top[1].probability);
  EXPECT_EQ(all[0].probability, all[1].probability);
  EXPECT_EQ(all[0].word, decoded.top[0].word);
  EXPECT_EQ(all[1].word, decoded.top[1].word);

  const vantrel::decoder three(list_of({{"RU", 1}, {"RD", 1}, {"L", 1}}).get());
  for (const auto& [top, size] : std::vector<std::pair<int, std::size_t>>{{1, 1}, {2, 2}, {3, 3}, {50, 3}, {0, 3}, {-3, 3}})
    EXPECT_EQ(vantrel::live_guesses(three, angles, top).size(), size) << top;
}

// Weight underflows everywhere: no advance out of the root is kept there,
// and no direction is near enough the angle for so narrow a density.
TEST(LiveGuessesTest, AStrokeNoWordFitsHasZeroGuesses) {
  const vantrel::decoder dec(list_of({{"RU", 1}, {"LD", 1}}).get(), {.sigma = 0.001, .advance_root = 1.0, .advance = 1.0});
  for (const live_guess& g : vantrel::live_guesses(dec, std::vector<double>{0.39, 0.39, 0.39}, 0)) {
    EXPECT_EQ(g.probability, 0.0);
    EXPECT_EQ(g.letter, 0);
  }
}

TEST(LiveGuessesTest, RefusesWhatDecodeRefuses) {
  const vantrel::decoder dec(list_of({{"R", 1}}).get());
  EXPECT_THROW(vantrel::live_guesses(dec, {}, 3), std::invalid_argument);
  EXPECT_THROW(vantrel::live_guesses(dec, std::vector<double>{0, NAN}, 3), std::invalid_argument);
  EXPECT_THROW(vantrel::live_guesses(dec, std::vector<double>{INFINITY}, 3), std::invalid_argument);
}

}  // namespace
