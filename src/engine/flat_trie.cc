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
// (Not under the thread sanitizer: a clone's resolver runs at load time,
// before the sanitizer's runtime, and its instrumentation crashes there.)
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VANTREL_THREAD_SANITIZER 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VANTREL_THREAD_SANITIZER)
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
  if (cancel_ != nullptr && cancel_->requested()) {
    if (dest != nullptr) std::fill_n(dest, trie_.size(), 0.0);
    total_ = 0.0;
    return;
  }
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
    double divisor = 0.0;
    if (totals.empty()) {
      for (std::size_t j = 0; j < L; ++j) divisor += table[trie.nodes[path[j]].ch] * prev[j];
      if (!(divisor > 0.0)) divisor = 1.0;
    } else {
      divisor = totals[from];
    }
    double parent_w = 0.0;
    for (std::size_t j = 0; j < L; ++j) {
      const flat_node& node = trie.nodes[path[j]];
      const double w = (table[node.ch] * prev[j]) / divisor;
      cur[j] = j == 0 ? 0.0 + trie.keep[node.kind] * w : (0.0 + node.share * parent_w) + trie.keep[node.kind] * w;
      parent_w = w;
    }
  }
  return rows;
}

}  // namespace vantrel
