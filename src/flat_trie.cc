#include "flat_trie.h"

namespace vantrel {

flat_trie flatten_trie(const prefix_tree& root, double advance_root, double advance) {
  const int n = count_nodes(root);
  flat_trie t{std::vector<int>(n), std::vector<unsigned char>(n), std::vector<double>(n), std::vector<double>(n)};
  struct frame {
    const prefix_tree* node;
    int parent;
    double share;
  };
  std::vector<frame> pending{{&root, -1, 0.0}};
  while (!pending.empty()) {
    const frame f = pending.back();
    pending.pop_back();
    const prefix_tree& node = *f.node;
    const double c = node.id == 0 ? advance_root : advance;
    t.parent[node.id] = f.parent;
    t.ch[node.id] = static_cast<unsigned char>(node.ch);
    t.share[node.id] = f.share;
    t.keep[node.id] = node.num_children == 0 ? 1.0 : 1 - c;
    for (int k = 0; k < node.num_children; ++k) pending.push_back({&node.children[k], node.id, c * node.child_probs[k]});
  }
  return t;
}

// In pre-order the transition adds to a child first its share of the
// parent's weight (at the parent's visit) and then its own kept weight, into
// a zeroed row: dest[v] = (0 + share[v] * w[parent]) + keep[v] * w[v]. The
// leading 0 stays: it turns a -0 into +0 (negative dictionary weights).
void advance_row(const flat_trie& trie, const double* table, const double* source, double* scratch,
                 double* dest) {
  const int n = trie.size();
  const unsigned char* ch = trie.ch.data();
  double total = 0;
  for (int i = 0; i < n; ++i) {
    scratch[i] = table[ch[i]] * source[i];
    total += scratch[i];
  }
  for (int i = 0; i < n; ++i) scratch[i] = scratch[i] / total;
  const int* parent = trie.parent.data();
  const double* share = trie.share.data();
  const double* keep = trie.keep.data();
  dest[0] = 0.0 + keep[0] * scratch[0];
  for (int v = 1; v < n; ++v) dest[v] = (0.0 + share[v] * scratch[parent[v]]) + keep[v] * scratch[v];
}

}  // namespace vantrel
