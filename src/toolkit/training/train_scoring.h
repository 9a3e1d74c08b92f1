// The training objective of one stroke: every word's chain of states
// scored in log space with the forward-backward recursions, giving the
// true word's log posterior, its gradient by every parameter, and the
// true word's state occupancies for expectation-maximisation.
#ifndef VANTREL_TOOL_TRAIN_SCORING_H
#define VANTREL_TOOL_TRAIN_SCORING_H

#include <vector>

#include "vantrel/state_model.h"
#include "vantrel/toolkit/state_training.h"

namespace vantrel::tool {

// Per state: mean offset, log sigma, log level, logit advance, turn mean,
// log turn sigma, chord offset, log chord sigma. States: the directions'
// sub-states, then the word-start states if any, then start, then end.
inline constexpr int kParamsPerState = 8;

int trained_states(const state_model& m);

// Limits that keep a letter's states (not the markers) on their letter:
// the angle and chord means within `offset` of its direction and their
// sigmas below `sigma` and `chord_sigma`, so that no state reads a
// neighbouring direction as its own. 0: no limit.
struct state_bounds {
  double offset = 0.0;
  double sigma = 0.0;
  double chord_sigma = 0.0;
};

// A bounded value is a scaled tanh (offsets) or logistic (sigmas) of its
// parameter; a value at or past its bound is taken just inside it.
std::vector<double> parameter_vector(const state_model& m, const state_bounds& bounds = {});
// `shape` gives the number of sub-states, the wildcard and whether turning
// and chord densities are used (a turn or chord sigma of 0 in it leaves
// them out).
state_model model_from_vector(const std::vector<double>& x, const state_model& shape,
                              const state_bounds& bounds = {});
// Per parameter, the derivative of the value the scorer's gradient is
// taken by (offset, log sigma, ...) by the parameter itself: 1 unless bounded.
std::vector<double> parameter_slopes(const std::vector<double>& x, const state_model& shape,
                                     const state_bounds& bounds);

// Occupancy sums of one state under the true word, for the M step.
struct state_statistics {
  double weight = 0;            // samples in the state
  double sine = 0, cosine = 0;  // of the angle less the letter's direction
  double turn_weight = 0;       // samples with a turn
  double turn_sine = 0, turn_cosine = 0;
  double chord_sine = 0, chord_cosine = 0;  // of the chord angle less the letter's direction
  double advances = 0, stays = 0;
};

struct stroke_evaluation {
  int decoded = 0;               // best word
  double log_posterior = 0.0;    // of the true word
  bool possible = true;          // the true word fits the stroke's length
  std::vector<double> gradient;  // of log_posterior, when asked for
  std::vector<state_statistics> statistics;  // when asked for
};

class stroke_scorer {
 public:
  stroke_scorer(const state_model& model, const training_words& words);
  // Thread-safe: each call keeps its work in its own buffers.
  stroke_evaluation evaluate(const training_stroke& stroke, bool gradient, bool statistics) const;
  // Word w's states from the end marker back to the start; the wildcard is
  // the number past the trained states.
  const std::vector<int>& chain(int w) const { return chains_[w]; }

 private:
  struct state_density {
    const state_params* params;  // null: uniform ('*')
    double direction;            // of the letter, 0 for a marker
    double stay, advance;
  };
  const training_words& words_;
  std::vector<state_density> densities_;     // trained states, then the wildcard
  std::vector<std::vector<int>> chains_;     // per word: states from the end marker back to the start
  std::vector<int> used_;                    // the states some chain passes through
  int wildcard_;
};

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_TRAIN_SCORING_H
