// What a learned model changes in the decoder's index: the words spelled in
// states, each state's advance share, and entry positions that name the
// word's letters again.
#ifndef VANTREL_LEARNED_INDEX_H
#define VANTREL_LEARNED_INDEX_H

#include <vector>

#include "flat_trie.h"
#include "index_tables.h"
#include "vantrel/decoder.h"
#include "vantrel/state_model.h"
#include "vantrel/word_list.h"

namespace vantrel {

// Every word of `index` spelled in the model's states (its first state a
// word-start state when the model has them), weighted by its probability in
// the prefix trie. Throws std::invalid_argument for a character that is
// neither a direction nor '*'.
word_list spelled_word_list(const index_tables& index, const state_model& model);

// The advance share of every state symbol, and `root` for a trie's root.
node_advances state_advances(const state_model& model, double root);

// A result over words spelled in states made to name letters: the words,
// the labels, and the per-position weights (a letter's sub-states add up).
void name_letters(decode_result& result);

}  // namespace vantrel

#endif  // VANTREL_LEARNED_INDEX_H
