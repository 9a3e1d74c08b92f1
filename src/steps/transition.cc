// The stay-or-advance transition over a trie and the weighting of node and
// relation distributions by one observed angle.
#include "vantrel/vantrel.h"
#include "vantrel/likelihood.h"

namespace {

// The share of a node's weight that moves on to its children in one step: half from the root, a
// tenth from other nodes.
double advance_share(const prefix_tree& node) { return node.id == 0 ? 0.5 : 0.1; }

}  // namespace

// Adds into dest, so the caller must zero it first, and source must be a different array. A leaf
// has nowhere to go and keeps its whole weight.
void transition_forward(double* source, double* dest, int n, prefix_tree node) {
  if (node.num_children == 0) {
    dest[node.id] += source[node.id];
    return;
  }
  const double c = advance_share(node);
  dest[node.id] += (1 - c) * source[node.id];
  for (int i = 0; i < node.num_children; ++i) {
    // A non-root node with weight 0.5 and two children at 0.5 keeps 0.45 and gives 0.025 to each.
    dest[node.child_ids[i]] += (c * node.child_probs[i]) * source[node.id];
    transition_forward(source, dest, n, node.children[i]);
  }
}

// The backward pass applies the same rule to the suffix trie.
void transition_backward(double* source, double* dest, int n, prefix_tree node) {
  transition_forward(source, dest, n, node);
}

void dist_given_obs(double* weights, int n, double angle, char* node_chars) {
  // Likelihoods are worked out once per symbol and then looked up, however many nodes share a
  // character.
  double table[256];
  vantrel::fill_likelihood_table(angle, 1.0, table);
  double total = 0;
  for (int i = 0; i < n; ++i) {
    weights[i] = table[static_cast<unsigned char>(node_chars[i])] * weights[i];
    total += weights[i];
  }
  for (int i = 0; i < n; ++i) weights[i] = weights[i] / total;
}

void unify_dists(double* forward, double* backward, unification_relation rel, double angle,
                 double* out) {
  // Both rows must belong to the same step and not yet include its angle, which enters once,
  // below.
  for (int i = 0; i < rel.num_entries; ++i) {
    out[i] = backward[rel.suffix_ids[i]] * forward[rel.prefix_ids[i]];
  }
  double table[256];
  vantrel::fill_likelihood_table(angle, 1.0, table);
  double total = 0;
  for (int i = 0; i < rel.num_entries; ++i) {
    out[i] = table[static_cast<unsigned char>(rel.labels[i])] * out[i];
    total += out[i];
  }
  // If no entry has weight, total is 0 and the results are NaN, which the arg-max in label.cc
  // never picks.
  for (int i = 0; i < rel.num_entries; ++i) out[i] = out[i] / total;
}
