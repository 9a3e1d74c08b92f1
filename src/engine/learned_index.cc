#include "learned_index.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace vantrel {

word_list expand_word_list(const stringdist& dictionary, int substates) {
  std::vector<std::string> words;
  std::vector<double> weights;
  words.reserve(dictionary.count);
  for (int i = 0; i < dictionary.count; ++i) {
    const char* word = dictionary.strings[i];
    for (const char* c = word; *c != '\0'; ++c) {
      if (direction_index(*c) < 0 && *c != '*')
        throw std::invalid_argument(std::string("a word holds '") + *c + "', which a learned model has no state for");
    }
    words.push_back(expand_word(word, substates));
    weights.push_back(dictionary.probs[i]);
  }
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

void letter_positions(const unification_relation& rel, const std::vector<int>& word_starts,
                      const std::vector<int>& word_entries, std::vector<int>& position_of_entry) {
  std::vector<int> letter_at;
  for (std::size_t w = 0; w + 1 < word_starts.size(); ++w) {
    if (word_starts[w] == word_starts[w + 1]) continue;
    const char* marked = rel.words[word_entries[word_starts[w]]];
    letter_at.assign(std::strlen(marked), 0);
    int letter = -1;
    for (std::size_t p = 0; p < letter_at.size(); ++p) {
      if (substate_of(marked[p]) == 0) ++letter;
      letter_at[p] = letter;
    }
    for (int k = word_starts[w]; k < word_starts[w + 1]; ++k) {
      int& position = position_of_entry[word_entries[k]];
      position = letter_at[position];
    }
  }
}

}  // namespace vantrel
