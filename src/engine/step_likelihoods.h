// The likelihood table of each step, indexed by node character: the
// standard model's symbols with one sigma, or a learned model's states with
// their own angle and turning densities.
#ifndef VANTREL_STEP_LIKELIHOODS_H
#define VANTREL_STEP_LIKELIHOODS_H

#include <array>
#include <span>
#include <vector>

#include "vantrel/state_model.h"

namespace vantrel {

// A learned model's states as node characters, made once per decoder.
struct state_symbols {
  struct symbol {
    unsigned char ch;
    double mean;                 // of the angle density
    const state_params* params;  // null: uniform, no turning density
  };
  // Only the states some word passes through (`present`, by character)
  // join the table: the others would only make the densities that matter
  // underflow when they are narrow.
  state_symbols(const state_model& model, const std::array<bool, 256>& present);
  std::vector<symbol> symbols;
};

// What fills each step's table: the standard model's sigma, a learned
// model's states, or the tables of one stroke made before (by observation,
// 256 each), which one stroke's several passes then share. Small enough to
// pass by value.
struct likelihood_model {
  likelihood_model(double s = 1.0) : sigma(s) {}  // NOLINT: a sigma is the standard model's whole table
  explicit likelihood_model(const state_symbols* s) : states(s) {}
  explicit likelihood_model(const double* stroke_tables) : tables(stroke_tables) {}
  double sigma = 1.0;
  const state_symbols* states = nullptr;  // null: the standard model
  const double* tables = nullptr;         // set: copied from here

  // table[256] for observation t of `angles`, normalised over the symbols;
  // 0 for every other character.
  void fill(std::span<const double> angles, int t, double* table) const;
};

}  // namespace vantrel

#endif  // VANTREL_STEP_LIKELIHOODS_H
