// The observation model's likelihoods with a chosen standard deviation, as
// the fast decoder uses them; sigma 1 gives the step-by-step operations'.
#ifndef VANTREL_LIKELIHOOD_H
#define VANTREL_LIKELIHOOD_H

#pragma GCC visibility push(default)

namespace vantrel {

// The eleven symbols over which observation likelihoods are normalised.
inline constexpr char kSymbols[] = "R9U7L1D3*^$";
inline constexpr int kNumSymbols = 11;

// The likelihood of `angle` given symbol c, with standard deviation `sigma`
// for the direction symbols; sigma 1 gives prob_obs_given_char.
double symbol_likelihood(double angle, char c, double sigma);

// Fills table[256], indexed by unsigned character code, with the likelihoods
// of `angle` normalised over kSymbols; every other code gets 0.
void fill_likelihood_table(double angle, double sigma, double* table);

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_LIKELIHOOD_H
