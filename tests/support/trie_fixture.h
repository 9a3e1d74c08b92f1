// Word lists and tries built from literal (word, weight) pairs.
#ifndef VANTREL_TESTS_TRIE_FIXTURE_H
#define VANTREL_TESTS_TRIE_FIXTURE_H

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "captured_output.h"
#include "vantrel/vantrel.h"
#include "vantrel/word_list.h"

namespace vantrel::testing {

// Literal (word, weight) pairs; weights are taken as given.
using word_pairs = std::vector<std::pair<std::string, double>>;

inline vantrel::word_list list_of(const word_pairs& pairs) {
  std::vector<std::string> words;
  std::vector<double> weights;
  for (const auto& [word, weight] : pairs) {
    words.push_back(word);
    weights.push_back(weight);
  }
  return make_word_list(words, weights);
}

// `count` seeded words of 1 to `longest` letters from `letters`, with
// weights 1 to 5 (or all 1).
inline word_pairs seeded_words(unsigned seed, int count, int longest, const std::string& letters = "R9U7L1D3*",
                               bool weighted = true) {
  std::mt19937 random(seed);
  word_pairs pairs;
  for (int w = 0; w < count; ++w) {
    std::string word;
    for (int k = 1 + static_cast<int>(random() % longest); k > 0; --k) word += letters[random() % letters.size()];
    pairs.emplace_back(word, weighted ? 1.0 + static_cast<double>(random() % 5) : 1.0);
  }
  return pairs;
}

// Both tries and the relation of one word list, released at the end.
struct built_tries {
  explicit built_tries(const word_pairs& pairs) {
    const vantrel::word_list words = list_of(pairs);
    prefix = make_prefix_tree(words.get());
    suffix = make_suffix_tree(words.get());
    rel = unify(prefix, suffix);
  }
  ~built_tries() {
    free_unification(rel);
    free_tree(prefix);
    free_tree(suffix);
  }
  built_tries(const built_tries&) = delete;
  built_tries& operator=(const built_tries&) = delete;
  prefix_tree prefix;
  prefix_tree suffix;
  unification_relation rel;
};

// Pre-order characters of a trie, "^L$R..." style.
inline std::string preorder_chars(const prefix_tree& root) {
  std::string out;
  for (int id = 0; id < count_nodes(root); ++id) out += get_node(root, id).ch;
  return out;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_TRIE_FIXTURE_H
