#include "streamed_passes.h"

namespace vantrel {
namespace {

std::vector<double> unit_row(int nodes) {
  std::vector<double> row(nodes, 0.0);
  row[0] = 1.0;
  return row;
}

// forward[0] is 1 at the root; forward[t] follows from forward[t-1]
// weighted by observation t-1. Rows up to T - 2 are weighted.
void forward_pass(trie_walker& walker, const std::vector<double>& unit, int T, std::vector<double>& totals) {
  walker.start(unit.data(), 0);
  totals[0] = walker.total();
  for (int t = 1; t < T - 1; ++t) {
    walker.step(nullptr, t);
    totals[t] = walker.total();
  }
}

// backward[T-1] is 1 at the root; backward[t] follows from backward[t+1]
// weighted by observation t+1. Rows down to 1 are weighted; row 0 is kept.
void backward_pass(trie_walker& walker, const std::vector<double>& unit, int T, std::vector<double>& totals,
                   std::vector<double>& start) {
  walker.start(unit.data(), T - 1);
  totals[T - 1] = walker.total();
  for (int t = T - 2; t > 0; --t) {
    walker.step(nullptr, t);
    totals[t] = walker.total();
  }
  walker.step(start.data(), -1);
}

}  // namespace

streamed_passes::streamed_passes(const flat_trie& prefix, const flat_trie& suffix, likelihood_model likelihoods)
    : forward_unit_(unit_row(prefix.size())),
      backward_unit_(unit_row(suffix.size())),
      forward_walker_(prefix, {}, likelihoods),
      backward_walker_(suffix, {}, likelihoods),
      totals_{{}, {}, unit_row(suffix.size())} {}

// Clears the totals for a stroke of T samples; false when there is no step
// to take (backward[0] is then the unit row).
bool streamed_passes::prepare(std::span<const double> angles, bool forward, const cancellation* cancel) {
  const int T = static_cast<int>(angles.size());
  totals_.forward.assign(forward ? T : 0, 0.0);
  totals_.backward.assign(T, 0.0);
  if (T == 1) {
    totals_.backward_start = backward_unit_;
    return false;
  }
  forward_walker_.use_angles(angles);
  backward_walker_.use_angles(angles);
  forward_walker_.watch(cancel);
  backward_walker_.watch(cancel);
  return true;
}

const pass_totals& streamed_passes::run_backward(std::span<const double> angles, const cancellation* cancel) {
  if (prepare(angles, false, cancel))
    backward_pass(backward_walker_, backward_unit_, static_cast<int>(angles.size()), totals_.backward,
                  totals_.backward_start);
  return totals_;
}

const pass_totals& streamed_passes::run(std::span<const double> angles, bool two_threads,
                                        const cancellation* cancel) {
  if (!prepare(angles, true, cancel)) return totals_;
  const int T = static_cast<int>(angles.size());
  const auto forward = [&] { forward_pass(forward_walker_, forward_unit_, T, totals_.forward); };
  // Without a thread to be had, both passes run on this one.
  const bool posted = two_threads && forward_thread_.post(forward);
  if (!posted) forward();
  backward_pass(backward_walker_, backward_unit_, T, totals_.backward, totals_.backward_start);
  if (posted) forward_thread_.wait();
  return totals_;
}

}  // namespace vantrel
