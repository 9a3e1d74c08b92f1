// The unification relation of a word list, found by walking each distinct
// word through both tries rather than by unify()'s search: entry for entry
// the relation unify() builds, as flat arrays, and as the string-owning
// record when one is asked for.
#ifndef VANTREL_RELATION_INDEX_H
#define VANTREL_RELATION_INDEX_H

#include "index_tables.h"
#include "vantrel/vantrel.h"

namespace vantrel {

// Both tries, the words and the relation of `dist`. No word may hold '^' or
// '$' (the markers would end it early in one trie and not the other).
index_tables make_index_tables(const stringdist& dist);

// The relation as unify() returns it, strings and all; released with
// free_unification.
unification_relation string_relation(const index_tables& index);

}  // namespace vantrel

#endif  // VANTREL_RELATION_INDEX_H
