// The unification relation built by walking each distinct word through both
// tries: entry for entry, string for string, the relation unify() finds by
// its search, together with each entry's word and position.
#ifndef VANTREL_RELATION_WALK_H
#define VANTREL_RELATION_WALK_H

#include <vector>

#include "vantrel/vantrel.h"

namespace vantrel {

struct walked_relation {
  unification_relation rel;           // owned by the caller: free_unification
  std::vector<int> word_of_entry;     // dense word number, 0 to num_words - 1
  std::vector<int> position_of_entry; // position in the marked word "^word$"
  int num_words = 0;
};

// Both tries must come from the same word list, and no word may hold '^'
// or '$' (the markers would end it early in one trie and not the other).
// Throws std::invalid_argument when the tries do not match.
walked_relation walk_relation(const prefix_tree& prefix_root, const prefix_tree& suffix_root);

}  // namespace vantrel

#endif  // VANTREL_RELATION_WALK_H
