/*
 * Translates between letters and model states at both ends of a decode: words and advance shares
 * go in spelled by state, and a result over such words comes back in letters. Both directions
 * depend on the same state symbols, so a change to the spelling must keep expansion, contraction
 * and the sub-state lookup in step.
 */
#include "learned_index.h"

#include <stdexcept>
#include <string>

namespace vantrel {

word_list spelled_word_list(const index_tables& index, const state_model& model) {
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
    words.push_back(expand_word(word, model.substates, !model.word_starts.empty()));
  }
  // A word's probability is the product of the child probabilities on its path.
  const entry_table& e = index.entries;
  // Position 0 is the root, whose child_prob is 0, so including it would zero every word's weight.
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
  for (std::size_t d = 0; d < model.word_starts.size(); ++d)
    a.by_character[static_cast<unsigned char>(word_start_symbol(static_cast<int>(d)))] = model.word_starts[d].advance;
  a.by_character['*'] = model.wildcard_advance;
  return a;
}

void name_letters(decode_result& result) {
  // Kept because result.word is overwritten next, while position_weights is still laid out by the
  // spelled length.
  const std::string spelled = result.word;
  result.word = contract_word(spelled);
  for (word_probability& w : result.top) w.word = contract_word(w.word);
  for (char& c : result.labels) c = letter_of_state(c);
  if (result.position_weights.empty()) return;
  const std::size_t from = spelled.size();
  const std::size_t to = result.word.size();
  std::vector<int> letter_at(from);
  int letter = -1;
  // Only sub-state 0 opens a new letter: sub-states 0, 1, 0, 1 give letter_at 0, 0, 1, 1. The
  // spelling must begin with sub-state 0, or letter_at would hold -1 and index before the row.
  for (std::size_t p = 0; p < from; ++p) {
    if (substate_of(spelled[p]) == 0) ++letter;
    letter_at[p] = letter;
  }
  const std::size_t steps = result.position_weights.size() / from;
  std::vector<double> weights(steps * to, 0.0);
  for (std::size_t t = 0; t < steps; ++t)
    for (std::size_t p = 0; p < from; ++p) weights[t * to + letter_at[p]] += result.position_weights[t * from + p];
  result.position_weights = std::move(weights);
}

}  // namespace vantrel
