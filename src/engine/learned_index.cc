#include "learned_index.h"

#include <stdexcept>
#include <string>

namespace vantrel {

word_list spelled_word_list(const index_tables& index, int substates) {
  const int n = static_cast<int>(index.words.size());
  std::vector<std::string> words;
  std::vector<double> weights(n, 1.0);
  words.reserve(n);
  for (int w = 0; w < n; ++w) {
    const std::string& marked = index.words[w];
    const std::string word = marked.substr(1, marked.size() - 2);
    for (char c : word) {
      if (direction_index(c) < 0 && c != '*')
        throw std::invalid_argument(std::string("a word holds '") + c + "', which a learned model has no state for");
    }
    words.push_back(expand_word(word, substates));
  }
  // A word's probability is the product of the child probabilities on its path.
  const entry_table& e = index.entries;
  for (int i = 0; i < e.size(); ++i)
    if (e.position_of_entry[i] > 0) weights[e.word_of_entry[i]] *= index.prefix.child_prob[e.prefix_ids[i]];
  return make_word_list(words, weights);
}

node_advances state_advances(const state_model& model, double root) {
  node_advances a;
  a.root = root;
  for (int d = 0; d < kNumDirections; ++d)
    for (int k = 0; k < model.substates; ++k)
      a.by_character[static_cast<unsigned char>(state_symbol(d, k))] = model.direction(d, k).advance;
  a.by_character['*'] = model.wildcard_advance;
  return a;
}

std::vector<int> letter_positions(const index_tables& spelled) {
  // letter_at[starts[w] + p]: the letter position of position p of word w.
  std::vector<int> starts{0};
  std::vector<int> letter_at;
  for (const std::string& marked : spelled.words) {
    int letter = -1;
    for (char c : marked) {
      if (substate_of(c) == 0) ++letter;
      letter_at.push_back(letter);
    }
    starts.push_back(static_cast<int>(letter_at.size()));
  }
  const entry_table& e = spelled.entries;
  std::vector<int> out(e.size());
  for (int i = 0; i < e.size(); ++i) out[i] = letter_at[starts[e.word_of_entry[i]] + e.position_of_entry[i]];
  return out;
}

}  // namespace vantrel
