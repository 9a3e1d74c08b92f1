// A trie as a table of nodes in pre-order, and message-passing steps over
// it: the evidence weighting of dist_given_obs followed by the transition of
// transition_forward, with the same sums in the same order, so every weight
// is the same double.
#ifndef VANTREL_FLAT_TRIE_H
#define VANTREL_FLAT_TRIE_H

#include <span>
#include <vector>

#include "index_tables.h"

namespace vantrel {

// 16 bytes a node: the step loop is bound by memory traffic.
struct flat_node {
  double share;        // advance share times child probability: what it gets of its parent's weight
  int parent;          // parent id; 0 at the root, which gets nothing from it
  unsigned char ch;    // the node's character
  unsigned char kind;  // index into flat_trie::keep
};

struct flat_trie {
  std::vector<flat_node> nodes;
  double keep[3];  // the share of its own weight a node keeps, by kind
  int size() const { return static_cast<int>(nodes.size()); }
};

// The tables of one model's settings: `advance_root` and `advance` are the
// shares a root and any other inner node pass on per step (0.5 and 0.1 in
// the standard model).
flat_trie flatten_trie(const trie_table& trie, double advance_root, double advance);

// Consecutive steps over one trie. Each step weights a row by one
// observation and moves it; the weighting of a row for the next step is
// done in the same sweep that makes the row. No allocation after
// construction.
//
//   walker.start(row, 4);          // row weighted by observation 4
//   walker.step(next, 5);          // next = the row after; weighted by 5
//   walker.step(after, -1);        // after = the row after next; no weighting
class trie_walker {
 public:
  trie_walker(const flat_trie& trie, std::span<const double> angles, double sigma);
  void start(const double* row, int observation);
  // dest = the transition of the weighted row; then dest is weighted by
  // `next_observation`, unless it is negative. A null dest: the row is only
  // passed on, not stored.
  void step(double* dest, int next_observation);

 private:
  void load_table(int observation);

  const flat_trie& trie_;
  std::span<const double> angles_;
  double sigma_;
  std::vector<double> weighted_;  // the current row times the likelihoods
  std::vector<double> next_;      // the next one, during a step
  double total_ = 0;              // sum of weighted_ in index order
  double table_[256];
};

}  // namespace vantrel

#endif  // VANTREL_FLAT_TRIE_H
