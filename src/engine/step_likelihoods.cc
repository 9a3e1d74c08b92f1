/*
 * Turns one observation of a stroke into a 256-entry likelihood table indexed by character.
 * Ready-made tables win over learned states, and sigma serves when neither is set. The symbol list
 * is gathered once, then scored and normalised at each step.
 */
#include "step_likelihoods.h"

#include <algorithm>
#include <cmath>

#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

constexpr double kLogUniform = -1.8378770664093453;  // log(1 / 2pi)
constexpr double kQuarterTurn = 0.7853981633974483;

// Logs first, scaled by the largest: a stroke far from every density still
// has a table that sums to 1.
void fill_state_table(const std::vector<state_symbols::symbol>& symbols, std::span<const double> angles, int t,
                      double* table) {
  const sample_features f = features_at(angles, t);
  // Fixed room, so model.substates must not exceed kMaxSubstates.
  double logs[kNumDirections * (kMaxSubstates + 1) + 3];  // sub-states, word starts, '*' and the markers
  double largest = -HUGE_VAL;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const state_params* p = symbols[i].params;
    const double l = p != nullptr ? log_state_density(*p, symbols[i].mean, f) : kLogUniform;
    logs[i] = l;
    largest = std::max(largest, l);
  }
  std::fill_n(table, 256, 0.0);
  double total = 0.0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // Logs of -1000 and -1001 become 1 and 0.368, then 0.731 and 0.269 after division;
    // exponentiated unscaled, both would underflow to 0.
    logs[i] = std::exp(logs[i] - largest);
    total += logs[i];
  }
  for (std::size_t i = 0; i < symbols.size(); ++i) table[symbols[i].ch] = logs[i] / total;
}

}  // namespace

// Symbols keep pointers into `model`, which must therefore outlive them and keep word_starts
// unresized.
state_symbols::state_symbols(const state_model& model, const std::array<bool, 256>& present) {
  auto add = [&](char ch, double mean, const state_params* params) {
    if (present[static_cast<unsigned char>(ch)]) symbols.push_back({static_cast<unsigned char>(ch), mean, params});
  };
  // Direction 3 gets mean 3 * pi/4, about 2.356, shared by its sub-states.
  for (int d = 0; d < kNumDirections; ++d)
    for (int k = 0; k < model.substates; ++k) add(state_symbol(d, k), kQuarterTurn * d, &model.direction(d, k));
  for (std::size_t d = 0; d < model.word_starts.size(); ++d)
    add(word_start_symbol(static_cast<int>(d)), kQuarterTurn * static_cast<double>(d), &model.word_starts[d]);
  add('*', 0.0, nullptr);
  // The markers skip the `present` test, so the list is never empty.
  symbols.push_back({'^', 0.0, &model.start});
  symbols.push_back({'$', 0.0, &model.end});
}

void likelihood_model::fill(std::span<const double> angles, int t, double* table) const {
  if (tables != nullptr) {
    std::copy_n(tables + static_cast<std::size_t>(t) * 256, 256, table);
    return;
  }
  if (states == nullptr) {
    fill_likelihood_table(angles[t], sigma, table);
    return;
  }
  fill_state_table(states->symbols, angles, t, table);
}

}  // namespace vantrel
