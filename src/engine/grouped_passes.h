// A learned model's backward pass over the groups of its suffix trie
// (suffix_groups.h): each group's pass runs alone, normalised by its own
// totals, and the groups meet once, at the end, through one scale each.
//
// With more than one thread the groups are dealt out to kept threads (this
// one among them) once per stroke; every group's pass is the same whatever
// the threads, so the result is too.
#ifndef VANTREL_GROUPED_PASSES_H
#define VANTREL_GROUPED_PASSES_H

#include <memory>
#include <span>
#include <vector>

#include "flat_trie.h"
#include "suffix_groups.h"
#include "worker_thread.h"

namespace vantrel {

// What one group's backward pass leaves.
struct group_pass {
  // Per observation o, the total of the group's row weighted by o, for o
  // from 1 to T - 1 (0 elsewhere): what path_rows divides by.
  std::vector<double> totals;
  std::vector<double> start;  // backward[0] over the group's trie
};

// Each group's row is the whole trie's, before normalisation, over the
// product of its totals; scales[g] is that product over the largest of
// them (1 for the largest, the first of equal ones), so that
// start[v] * scales[g] are the whole trie's values up to one common factor.
// The products are kept as a fraction and a power of two, so that none
// underflows. Empty when some total is not a positive finite number.
std::vector<double> group_scales(const std::vector<group_pass>& passes);

class grouped_passes {
 public:
  grouped_passes(const std::vector<suffix_group>& groups, likelihood_model likelihoods);
  ~grouped_passes();
  grouped_passes(const grouped_passes&) = delete;
  grouped_passes& operator=(const grouped_passes&) = delete;

  // Every group's backward pass over `angles`, on at most `threads`
  // threads; a learned model's subnormals are taken as zero on each. Once
  // `cancel` is asked, the passes run out without work and mean nothing.
  const std::vector<group_pass>& run(std::span<const double> angles, int threads,
                                     const cancellation* cancel = nullptr);
  // What fills the last stroke's tables, as fast as the run had them: for
  // the passes along one word's paths after it.
  likelihood_model stroke_tables() const { return tabled_ ? likelihood_model(tables_[0].data()) : likelihoods_; }

 private:
  void run_groups(std::span<const double> angles, int first, int stride);

  likelihood_model likelihoods_;
  // Each thread's tables of the stroke (thread j's at j), made once for
  // the groups it runs: a learned model's table costs a few dozen densities.
  std::vector<std::vector<double>> tables_;
  bool tabled_ = false;  // the last stroke short enough to keep its tables
  std::vector<trie_walker> walkers_;
  std::vector<std::vector<double>> units_;  // backward[T-1] of each group
  std::vector<group_pass> passes_;
  std::vector<std::unique_ptr<worker_thread>> helpers_;  // made as more threads are asked for
};

}  // namespace vantrel

#endif  // VANTREL_GROUPED_PASSES_H
