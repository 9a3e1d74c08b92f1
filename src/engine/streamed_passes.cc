#include "streamed_passes.h"

#include <system_error>
#include <thread>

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

pass_totals run_streamed_passes(const flat_trie& prefix, const flat_trie& suffix, std::span<const double> angles,
                                likelihood_model likelihoods, bool two_threads) {
  const int T = static_cast<int>(angles.size());
  pass_totals totals{std::vector<double>(T, 0.0), std::vector<double>(T, 0.0), unit_row(suffix.size())};
  if (T == 1) return totals;
  const std::vector<double> forward_unit = unit_row(prefix.size());
  const std::vector<double> backward_unit = unit_row(suffix.size());
  trie_walker forward(prefix, angles, likelihoods);
  trie_walker backward(suffix, angles, likelihoods);
  std::jthread helper;
  if (two_threads) {
    try {
      helper = std::jthread([&] { forward_pass(forward, forward_unit, T, totals.forward); });
    } catch (const std::system_error&) {
      // no thread to be had: both passes on this one
    }
  }
  if (!helper.joinable()) forward_pass(forward, forward_unit, T, totals.forward);
  backward_pass(backward, backward_unit, T, totals.backward, totals.backward_start);
  if (helper.joinable()) helper.join();
  return totals;
}

}  // namespace vantrel
