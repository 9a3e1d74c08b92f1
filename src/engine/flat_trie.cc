#include "flat_trie.h"
#include "vantrel/likelihood.h"

#include <algorithm>
#include <array>

namespace vantrel {

flat_trie flatten_trie(const trie_table& trie, double advance_root, double advance) {
  const int n = trie.size();
  flat_trie t{std::vector<flat_node>(n), {}};
  t.keep[trie_table::kRoot] = 1 - advance_root;
  t.keep[trie_table::kInner] = 1 - advance;
  t.keep[trie_table::kLeaf] = 1.0;
  for (int v = 0; v < n; ++v) {
    const int parent = trie.parent[v];
    const double share = v == 0 ? 0.0 : (parent == 0 ? advance_root : advance) * trie.child_prob[v];
    t.nodes[v] = {share, parent, trie.ch[v], trie.kind[v]};
  }
  return t;
}

flat_trie flatten_trie(const trie_table& trie, const node_advances& advances) {
  const int n = trie.size();
  flat_trie t{std::vector<flat_node>(n), {}};
  t.keep[trie_table::kRoot] = 1 - advances.root;
  t.keep[trie_table::kLeaf] = 1.0;
  std::array<unsigned char, 256> kind_of_character{};  // 0: none yet
  int kinds = flat_trie::kFirstKindByCharacter;
  for (int v = 0; v < n; ++v) {
    const int parent = trie.parent[v];
    const double advance = parent == 0 ? advances.root : advances.by_character[trie.ch[parent]];
    const double share = v == 0 ? 0.0 : advance * trie.child_prob[v];
    unsigned char kind = trie.kind[v];
    if (kind == trie_table::kInner) {
      unsigned char& by_character = kind_of_character[trie.ch[v]];
      if (by_character == 0) {
        // A learned model's words hold its states and '*' only: at most 65
        // characters, well within the 253 kinds left.
        by_character = static_cast<unsigned char>(kinds++);
        t.keep[by_character] = 1 - advances.by_character[trie.ch[v]];
      }
      kind = by_character;
    }
    t.nodes[v] = {share, parent, trie.ch[v], kind};
  }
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

trie_walker::trie_walker(const flat_trie& trie, std::span<const double> angles, likelihood_model likelihoods)
    : trie_(trie),
      angles_(angles),
      likelihoods_(likelihoods),
      weighted_(trie.size()),
      next_(trie.size()) {}

void trie_walker::load_table(int observation) { likelihoods_.fill(angles_, observation, table_); }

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

// One trie's side of a step: the normalised row w, the next observation's
// table, and where the moved row and its weighting go.
struct step_lane {
  const flat_node* nodes;
  const double* keep;
  double* w;
  const double* table;
  double* dest;
  double* next;
  double next_total;
};

// In pre-order the transition adds to a node first its share of the
// parent's weight (at the parent's visit) and then its own kept weight, into
// a zeroed row: dest[v] = (0 + share[v] * w[parent]) + keep[v] * w[v], where
// w = weighted / total; the leading 0 turns a -0 into +0. The root has no
// parent: dest[0] = 0 + keep[0] * w[0].
// `sum` is a local of the loop, so the compiler keeps it in a register.
template <bool kStore, bool kWeigh>
inline void place_node(const step_lane& l, int v, double moved, double& sum) {
  if constexpr (kStore) l.dest[v] = moved;
  if constexpr (kWeigh) {
    l.next[v] = l.table[l.nodes[v].ch] * moved;
    sum += l.next[v];
  }
}

template <bool kStore, bool kWeigh>
inline void move_root(const step_lane& l, double& sum) {
  place_node<kStore, kWeigh>(l, 0, 0.0 + l.keep[l.nodes[0].kind] * l.w[0], sum);
}

template <bool kStore, bool kWeigh>
inline void move_node(const step_lane& l, int v, double& sum) {
  const flat_node& node = l.nodes[v];
  place_node<kStore, kWeigh>(l, v, (0.0 + node.share * l.w[node.parent]) + l.keep[node.kind] * l.w[v], sum);
}

// Nodes [lo, hi), with w normalised up to hi (parents come first).
template <bool kStore, bool kWeigh>
void move_block(step_lane& l, int lo, int hi) {
  double sum = l.next_total;
  if (lo == 0 && hi > 0) move_root<kStore, kWeigh>(l, sum), lo = 1;
  for (int v = lo; v < hi; ++v) move_node<kStore, kWeigh>(l, v, sum);
  l.next_total = sum;
}

constexpr int kBlock = 256;  // nodes normalised ahead of their moves

// One step over all n nodes, normalising a block ahead of the moves.
template <bool kStore, bool kWeigh>
double move_row(step_lane l, double total, int n) {
  l.next_total = 0;
  for (int lo = 0; lo < n; lo += kBlock) {
    const int hi = std::min(n, lo + kBlock);
    normalise_block(l.w + lo, total, hi - lo);
    move_block<kStore, kWeigh>(l, lo, hi);
  }
  return l.next_total;
}

// move_row<false, true> of two tries, block by block, the nodes both have
// in one loop.
void move_rows_together(step_lane& a, double a_total, int a_nodes, step_lane& b, double b_total, int b_nodes) {
  a.next_total = 0;
  b.next_total = 0;
  for (int lo = 0; lo < std::max(a_nodes, b_nodes); lo += kBlock) {
    const int a_hi = std::max(lo, std::min(a_nodes, lo + kBlock));
    const int b_hi = std::max(lo, std::min(b_nodes, lo + kBlock));
    if (a_hi > lo) normalise_block(a.w + lo, a_total, a_hi - lo);
    if (b_hi > lo) normalise_block(b.w + lo, b_total, b_hi - lo);
    const int common = std::min(a_hi, b_hi);
    double a_sum = a.next_total;
    double b_sum = b.next_total;
    int v = lo;
    if (v == 0 && common > 0) {
      move_root<false, true>(a, a_sum);
      move_root<false, true>(b, b_sum);
      v = 1;
    }
    for (; v < common; ++v) {
      move_node<false, true>(a, v, a_sum);
      move_node<false, true>(b, v, b_sum);
    }
    a.next_total = a_sum;
    b.next_total = b_sum;
    move_block<false, true>(a, v, a_hi);
    move_block<false, true>(b, v, b_hi);
  }
}

}  // namespace

void trie_walker::step(double* dest, int next_observation) {
  const bool weigh_next = next_observation >= 0;
  if (weigh_next) load_table(next_observation);
  const int n = trie_.size();
  const step_lane lane{trie_.nodes.data(), trie_.keep.data(), weighted_.data(), table_, dest, next_.data(), 0.0};
  if (dest != nullptr && weigh_next) {
    total_ = move_row<true, true>(lane, total_, n);
  } else if (dest != nullptr) {
    total_ = move_row<true, false>(lane, total_, n);
  } else if (weigh_next) {
    total_ = move_row<false, true>(lane, total_, n);
  }
  weighted_.swap(next_);
}

void step_together(trie_walker& a, int next_a, trie_walker& b, int next_b) {
  a.load_table(next_a);
  b.load_table(next_b);
  step_lane la{a.trie_.nodes.data(), a.trie_.keep.data(), a.weighted_.data(), a.table_, nullptr, a.next_.data(), 0.0};
  step_lane lb{b.trie_.nodes.data(), b.trie_.keep.data(), b.weighted_.data(), b.table_, nullptr, b.next_.data(), 0.0};
  move_rows_together(la, a.total_, a.trie_.size(), lb, b.total_, b.trie_.size());
  a.total_ = la.next_total;
  b.total_ = lb.next_total;
  a.weighted_.swap(a.next_);
  b.weighted_.swap(b.next_);
}

// As move_row does it for one node: its weight and its parent's, each the
// weighted row divided by the total, moved by the node's share and keep.
std::vector<double> path_rows(const flat_trie& trie, std::span<const int> path, std::span<const double> angles,
                              likelihood_model likelihoods, std::span<const double> totals, bool backward) {
  const int T = static_cast<int>(angles.size());
  const std::size_t L = path.size();
  std::vector<double> rows(static_cast<std::size_t>(T) * L, 0.0);
  const int first = backward ? T - 1 : 0;
  rows[static_cast<std::size_t>(first) * L] = 1.0;
  double table[256];
  for (int k = 1; k < T; ++k) {
    const int from = backward ? T - k : k - 1;  // the row moved, and its observation
    const int to = backward ? from - 1 : from + 1;
    likelihoods.fill(angles, from, table);
    const double* prev = &rows[static_cast<std::size_t>(from) * L];
    double* cur = &rows[static_cast<std::size_t>(to) * L];
    double parent_w = 0.0;
    for (std::size_t j = 0; j < L; ++j) {
      const flat_node& node = trie.nodes[path[j]];
      const double w = (table[node.ch] * prev[j]) / totals[from];
      cur[j] = j == 0 ? 0.0 + trie.keep[node.kind] * w : (0.0 + node.share * parent_w) + trie.keep[node.kind] * w;
      parent_w = w;
    }
  }
  return rows;
}

}  // namespace vantrel
