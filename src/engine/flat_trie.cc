#include "flat_trie.h"
#include "vantrel/likelihood.h"

#include <algorithm>

namespace vantrel {

namespace {

// Ids run in pre-order from 0, so the last node in pre-order, at the end of
// the path of last children, has the largest id.
int node_count(const prefix_tree& root) {
  const prefix_tree* node = &root;
  while (node->num_children > 0) node = &node->children[node->num_children - 1];
  return node->id + 1;
}

// Pre-order ids: a node's entry is written when it is taken off the stack.
template <class AdvanceOf, class KindOf>
flat_trie flatten_with(const prefix_tree& root, AdvanceOf advance_of, KindOf kind_of) {
  flat_trie t{std::vector<flat_node>(node_count(root)), {}};
  struct frame {
    const prefix_tree* node;
    int parent;
    double share;
  };
  std::vector<frame> pending{{&root, 0, 0.0}};
  while (!pending.empty()) {
    const frame f = pending.back();
    pending.pop_back();
    const prefix_tree& node = *f.node;
    t.nodes[node.id] = {f.share, f.parent, static_cast<unsigned char>(node.ch), kind_of(node, t.keep)};
    const double c = advance_of(node);
    for (int k = 0; k < node.num_children; ++k) pending.push_back({&node.children[k], node.id, c * node.child_probs[k]});
  }
  return t;
}

unsigned char standard_kind(const prefix_tree& node) {
  return node.num_children == 0 ? flat_trie::kLeaf : node.id == 0 ? flat_trie::kRoot : flat_trie::kInner;
}

}  // namespace

flat_trie flatten_trie(const prefix_tree& root, double advance_root, double advance) {
  flat_trie t = flatten_with(
      root, [&](const prefix_tree& node) { return node.id == 0 ? advance_root : advance; },
      [](const prefix_tree& node, std::array<double, 256>&) { return standard_kind(node); });
  t.keep[flat_trie::kRoot] = 1 - advance_root;
  t.keep[flat_trie::kInner] = 1 - advance;
  t.keep[flat_trie::kLeaf] = 1.0;
  return t;
}

flat_trie flatten_trie(const prefix_tree& root, const node_advances& advances) {
  std::array<unsigned char, 256> kind_of_character{};  // 0: none yet
  int kinds = flat_trie::kFirstByCharacter;
  auto kind_of = [&](const prefix_tree& node, std::array<double, 256>& keep) -> unsigned char {
    const unsigned char kind = standard_kind(node);
    if (kind != flat_trie::kInner) return kind;
    unsigned char& by_character = kind_of_character[static_cast<unsigned char>(node.ch)];
    if (by_character == 0) {
      // A learned model's words hold its states and '*' only: at most 65
      // characters, well within the 253 kinds left.
      by_character = static_cast<unsigned char>(kinds++);
      keep[by_character] = 1 - advances.by_character[static_cast<unsigned char>(node.ch)];
    }
    return by_character;
  };
  auto advance_of = [&](const prefix_tree& node) {
    return node.id == 0 ? advances.root : advances.by_character[static_cast<unsigned char>(node.ch)];
  };
  flat_trie t = flatten_with(root, advance_of, kind_of);
  t.keep[flat_trie::kRoot] = 1 - advances.root;
  t.keep[flat_trie::kLeaf] = 1.0;
  return t;
}

namespace {

// w[i] = w[i] / total: the step's one division per node, vectorised, and
// with wider vectors where the processor has them (division is correctly
// rounded in every width, so the result is the same).
#if defined(__x86_64__) && defined(__GNUC__)
#define VANTREL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VANTREL_WIDE_VECTORS
#endif
VANTREL_WIDE_VECTORS void normalise_block(double* w, double total, int count) {
  for (int i = 0; i < count; ++i) w[i] = w[i] / total;
}

}  // namespace

trie_walker::trie_walker(const flat_trie& trie, const step_likelihoods& likelihoods)
    : trie_(trie),
      likelihoods_(likelihoods),
      weighted_(trie.size()),
      next_(trie.size()) {}

void trie_walker::load_table(int observation) { likelihoods_.fill(observation, table_); }

void trie_walker::start(const double* row, int observation) {
  load_table(observation);
  const flat_node* nodes = trie_.nodes.data();
  double total = 0;
  for (int i = 0; i < trie_.size(); ++i) {
    weighted_[i] = table_[nodes[i].ch] * row[i];
    total += weighted_[i];
  }
  total_ = total;
}

namespace {

// In pre-order the transition adds to a node first its share of the
// parent's weight (at the parent's visit) and then its own kept weight, into
// a zeroed row: dest[v] = (0 + share[v] * w[parent]) + keep[v] * w[v], where
// w = weighted / total; the leading 0 turns a -0 into +0. This does nodes
// [lo, hi), root excluded, with w normalised up to hi (parents come first).
template <bool kStore, bool kWeigh>
double move_block(const flat_node* nodes, const double* keep, const double* w, const double* table, int lo, int hi,
                  double* dest, double* next, double next_total) {
  for (int v = lo; v < hi; ++v) {
    const flat_node& node = nodes[v];
    const double moved = (0.0 + node.share * w[node.parent]) + keep[node.kind] * w[v];
    if constexpr (kStore) dest[v] = moved;
    if constexpr (kWeigh) {
      next[v] = table[node.ch] * moved;
      next_total += next[v];
    }
  }
  return next_total;
}

// One step over all nodes, normalising a block ahead of the moves.
template <bool kStore, bool kWeigh>
double move_row(const flat_node* nodes, const double* keep, double* w, double total, const double* table, int n,
                double* dest, double* next) {
  constexpr int kBlock = 256;
  double next_total = 0;
  for (int lo = 0; lo < n; lo += kBlock) {
    const int hi = std::min(n, lo + kBlock);
    normalise_block(w + lo, total, hi - lo);
    int first = lo;
    if (lo == 0) {
      const double moved = 0.0 + keep[nodes[0].kind] * w[0];
      if constexpr (kStore) dest[0] = moved;
      if constexpr (kWeigh) {
        next[0] = table[nodes[0].ch] * moved;
        next_total += next[0];
      }
      first = 1;
    }
    next_total = move_block<kStore, kWeigh>(nodes, keep, w, table, first, hi, dest, next, next_total);
  }
  return next_total;
}

}  // namespace

void trie_walker::step(double* dest, int next_observation) {
  const bool weigh_next = next_observation >= 0;
  if (weigh_next) load_table(next_observation);
  const flat_node* nodes = trie_.nodes.data();
  const int n = trie_.size();
  double* w = weighted_.data();
  double* next = next_.data();
  if (dest != nullptr && weigh_next) {
    total_ = move_row<true, true>(nodes, trie_.keep.data(), w, total_, table_, n, dest, next);
  } else if (dest != nullptr) {
    total_ = move_row<true, false>(nodes, trie_.keep.data(), w, total_, table_, n, dest, next);
  } else if (weigh_next) {
    total_ = move_row<false, true>(nodes, trie_.keep.data(), w, total_, table_, n, dest, next);
  }
  weighted_.swap(next_);
}

}  // namespace vantrel
