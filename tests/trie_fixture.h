// Word lists and tries built from literal (word, weight) pairs.
#ifndef VANTREL_TESTS_TRIE_FIXTURE_H
#define VANTREL_TESTS_TRIE_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "captured_output.h"
#include "vantrel/vantrel.h"

namespace vantrel::testing {

// A word list that owns its storage; weights are taken as given.
class word_list {
 public:
  word_list(std::initializer_list<std::pair<std::string, double>> entries) {
    for (const auto& [word, weight] : entries) {
      words_.push_back(word);
      probs_.push_back(weight);
    }
  }
  // Valid while this list lives and is not moved or copied.
  stringdist dist() {
    pointers_.clear();
    for (std::string& w : words_) pointers_.push_back(w.data());
    return stringdist{pointers_.data(), probs_.data(), static_cast<int>(probs_.size())};
  }

 private:
  std::vector<std::string> words_;
  std::vector<double> probs_;
  std::vector<char*> pointers_;
};

// Both tries and the relation of one word list, released at the end.
struct built_tries {
  explicit built_tries(word_list words)
      : prefix(make_prefix_tree(words.dist())),
        suffix(make_suffix_tree(words.dist())),
        rel(unify(prefix, suffix)) {}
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
