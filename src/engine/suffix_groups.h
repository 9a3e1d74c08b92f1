// A learned model's words split, once per decoder, into groups of whole
// subtrees of the suffix trie, so that each group's backward pass can run
// alone, on a thread of its own, with no hand-off between steps.
//
// A pass moves weight from a node to its children only, so a group's trie
// (the root, the paths down to its subtrees, and the subtrees, with the
// whole trie's shares) holds at every step the whole trie's rows before
// normalisation, restricted to its nodes. Normalised by its own totals, a
// group's row is the whole trie's row times one positive factor per step:
// the product of the whole trie's totals over the group's (see
// group_scales in grouped_passes.h).
//
//   full suffix trie  $ -> {R -> {..}, U -> {..}, L -> {..}, D -> {..}}
//   2 groups          $ -> {R, L subtrees}      $ -> {U, D subtrees}
#ifndef VANTREL_SUFFIX_GROUPS_H
#define VANTREL_SUFFIX_GROUPS_H

#include <vector>

#include "flat_trie.h"

namespace vantrel {

// How many groups a suffix trie of `nodes` nodes is split into: one below
// some size, where the passes are too short to share; never more than the
// four threads the passes of one stroke can use well.
int suffix_group_count(int nodes);

struct suffix_group {
  flat_trie trie;             // pre-order, root 0, the whole trie's shares and keeps
  std::vector<int> full_ids;  // the whole trie's id of each of its nodes, increasing
};

// `trie` split into at most `groups` groups of whole subtrees, balanced by
// node count: the root's subtrees, the largest split further while it holds
// more than a group's share. Every leaf lies in exactly one group; groups
// come in the order of their first node. One group is `trie` itself.
std::vector<suffix_group> split_suffix_trie(const flat_trie& trie, int groups);

}  // namespace vantrel

#endif  // VANTREL_SUFFIX_GROUPS_H
