// What a learned model changes in the decoder's index: the words spelled in
// states, each state's advance share, and entry positions that name the
// word's letters again.
#ifndef VANTREL_LEARNED_INDEX_H
#define VANTREL_LEARNED_INDEX_H

#include <vector>

#include "flat_trie.h"
#include "vantrel/state_model.h"
#include "vantrel/vantrel.h"
#include "vantrel/word_list.h"

namespace vantrel {

// Every word spelled in states, with its weight. Throws
// std::invalid_argument for a character that is neither a direction nor '*'.
word_list expand_word_list(const stringdist& dictionary, int substates);

// The advance share of every state symbol, and `root` for a trie's root.
node_advances state_advances(const state_model& model, double root);

// position_of_entry[i], a position in entry i's word spelled in states,
// becomes the position of its letter in the marked word.
void letter_positions(const unification_relation& rel, const std::vector<int>& word_starts,
                      const std::vector<int>& word_entries, std::vector<int>& position_of_entry);

}  // namespace vantrel

#endif  // VANTREL_LEARNED_INDEX_H
