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
    double mean;               // of the angle density
    const state_params* params;  // null: uniform, no turning density
  };
  // Only the states some word passes through (`present`, by character)
  // join the table: the others would only make the densities that matter
  // underflow when they are narrow.
  state_symbols(const state_model& model, const std::array<bool, 256>& present);
  std::vector<symbol> symbols;
};

class step_likelihoods {
 public:
  step_likelihoods(std::span<const double> angles, double sigma) : angles_(angles), sigma_(sigma) {}
  step_likelihoods(std::span<const double> angles, const state_symbols* states)
      : angles_(angles), states_(states) {}

  // table[256] for observation t, normalised over the symbols; 0 for every
  // other character.
  void fill(int t, double* table) const;
  int steps() const { return static_cast<int>(angles_.size()); }

 private:
  void fill_states(int t, double* table) const;

  std::span<const double> angles_;
  double sigma_ = 1.0;
  const state_symbols* states_ = nullptr;  // null: the standard model
};

}  // namespace vantrel

#endif  // VANTREL_STEP_LIKELIHOODS_H
