// Trie construction for large word lists: the tries of make_prefix_tree and
// make_suffix_tree, node for node and bit for bit, as flat tables, without
// copying the words' tails at every level; and the pointer trie of a table,
// for the readers of the records.
#ifndef VANTREL_TRIE_TABLE_BUILD_H
#define VANTREL_TRIE_TABLE_BUILD_H

#include <vector>

#include "index_tables.h"
#include "vantrel/vantrel.h"

namespace vantrel {

// The trie of `dist`, and into `leaf_of` the leaf each of its words ends at
// (one leaf for repeated words).
trie_table build_prefix_table(const stringdist& dist, std::vector<int>& leaf_of);
trie_table build_suffix_table(const stringdist& dist, std::vector<int>& leaf_of);

// The same trie as linked records; released with free_tree.
prefix_tree pointer_trie(const trie_table& table);

}  // namespace vantrel

#endif  // VANTREL_TRIE_TABLE_BUILD_H
