// A trie as per-node tables in pre-order, and one message-passing step over
// them: the evidence weighting of dist_given_obs followed by the transition
// of transition_forward, with the same sums in the same order, so every
// weight is the same double.
#ifndef VANTREL_FLAT_TRIE_H
#define VANTREL_FLAT_TRIE_H

#include <vector>

#include "vantrel/vantrel.h"

namespace vantrel {

struct flat_trie {
  std::vector<int> parent;           // parent id; -1 at the root
  std::vector<unsigned char> ch;     // the node's character
  std::vector<double> share;         // advance share times child probability: what it gets from its parent
  std::vector<double> keep;          // the share of its own weight it keeps
  int size() const { return static_cast<int>(ch.size()); }
};

// `advance_root` and `advance` are the shares a root and any other inner
// node pass on per step (0.5 and 0.1 in the standard model).
flat_trie flatten_trie(const prefix_tree& root, double advance_root, double advance);

// dest = transition(weigh(source)); `table` is a likelihood table from
// fill_likelihood_table, `scratch` holds size() doubles. No allocation.
void advance_row(const flat_trie& trie, const double* table, const double* source, double* scratch,
                 double* dest);

}  // namespace vantrel

#endif  // VANTREL_FLAT_TRIE_H
