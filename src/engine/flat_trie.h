// A trie as a table of nodes in pre-order, and message-passing steps over
// it: the evidence weighting of dist_given_obs followed by the transition of
// transition_forward, with the same sums in the same order, so every weight
// is the same double.
#ifndef VANTREL_FLAT_TRIE_H
#define VANTREL_FLAT_TRIE_H

#include <array>
#include <span>
#include <vector>

#include "index_tables.h"
#include "step_likelihoods.h"
#include "vantrel/cancellation.h"

namespace vantrel {

// 16 bytes a node: the step loop is bound by memory traffic.
struct flat_node {
  double share;        // advance share times child probability: what it gets of its parent's weight
  int parent;          // parent id; 0 at the root, which gets nothing from it
  unsigned char ch;    // the node's character
  unsigned char kind;  // index into flat_trie::keep
};

struct flat_trie {
  // After trie_table's kinds, learned models add one per inner node character.
  static constexpr unsigned char kFirstKindByCharacter = trie_table::kLeaf + 1;
  std::vector<flat_node> nodes;
  std::array<double, 256> keep{};  // the share of its own weight a node keeps, by kind
  int size() const { return static_cast<int>(nodes.size()); }
};

// The tables of one model's settings: `advance_root` and `advance` are the
// shares a root and any other inner node pass on per step (0.5 and 0.1 in
// the standard model).
flat_trie flatten_trie(const trie_table& trie, double advance_root, double advance);

// A learned model's shares: the root's, and each inner node's by its
// character (the state it stands for).
struct node_advances {
  double root = 0.5;
  std::array<double, 256> by_character{};
};
flat_trie flatten_trie(const trie_table& trie, const node_advances& advances);

// Consecutive steps over one trie. Each step weights a row by one
// observation and moves it; the weighting of a row for the next step is
// done in the same sweep that makes the row. No allocation after
// construction.
//
//   walker.start(row, 4);          // row weighted by observation 4
//   walker.step(next, 5);          // next = the row after; weighted by 5
//   walker.step(after, -1);        // after = the row after next; no weighting
//
// Once the cancellation it watches is asked, a step does no work: it
// writes a zero row and a zero total, so that the pass runs out at once
// with every row it hands on written, and the decode then throws.
class trie_walker {
 public:
  trie_walker(const flat_trie& trie, std::span<const double> angles, likelihood_model likelihoods);
  // Walks another stroke with the same buffers.
  void use_angles(std::span<const double> angles) { angles_ = angles; }
  void use_likelihoods(likelihood_model likelihoods) { likelihoods_ = likelihoods; }
  void watch(const cancellation* cancel) { cancel_ = cancel; }
  void start(const double* row, int observation);
  // dest = the transition of the weighted row; then dest is weighted by
  // `next_observation`, unless it is negative. A null dest: the row is only
  // passed on, not stored.
  void step(double* dest, int next_observation);
  // The sum of the current row times its observation's likelihoods: what
  // the next step divides by.
  double total() const { return total_; }

 private:
  void load_table(int observation);

  const flat_trie& trie_;
  std::span<const double> angles_;
  likelihood_model likelihoods_;
  std::vector<double> weighted_;  // the current row times the likelihoods
  std::vector<double> next_;      // the next one, during a step
  double total_ = 0;              // sum of weighted_ in index order
  double table_[256];
  const cancellation* cancel_ = nullptr;
};

// A pass's rows at the nodes of one root-to-leaf path only (path[0] the
// root, path[k + 1] a child of path[k]), made again from the pass's totals:
// rows[t * path.size() + k] is row t at path[k], bit for bit the row the
// walker made. totals[o] is the total of the row weighted by observation o
// (trie_walker::total after weighting by o). Forward: row 0 is 1 at the
// root and row t follows from row t - 1 weighted by observation t - 1.
// Backward: row T - 1 is 1 at the root and row t follows from row t + 1
// weighted by observation t + 1. With no totals, each row is divided by its
// own weighted sum along the path instead: rows of another scale per step,
// whose order at one step is the same.
std::vector<double> path_rows(const flat_trie& trie, std::span<const int> path, std::span<const double> angles,
                              likelihood_model likelihoods, std::span<const double> totals, bool backward);

}  // namespace vantrel

#endif  // VANTREL_FLAT_TRIE_H
