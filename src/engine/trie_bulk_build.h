// Trie construction for large word lists: the same tries as make_prefix_tree
// and make_suffix_tree, node for node and bit for bit, without copying the
// words' tails at every level.
#ifndef VANTREL_TRIE_BULK_BUILD_H
#define VANTREL_TRIE_BULK_BUILD_H

#include "vantrel/vantrel.h"

namespace vantrel {

prefix_tree build_prefix_trie(const stringdist& dist);
prefix_tree build_suffix_trie(const stringdist& dist);

}  // namespace vantrel

#endif  // VANTREL_TRIE_BULK_BUILD_H
