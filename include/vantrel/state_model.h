// A learned model of how each direction is drawn. Every direction letter of
// a word becomes `substates` states in a row (the start, body and end of a
// drawn segment), each with its own angle density, an optional density of
// the angle turned since the previous sample, a log level and an advance
// share. The start and end markers have densities of their own; '*' stays
// one uniform state. Optionally the first state of a word's first letter
// has densities of its own: a stroke's entry is drawn unlike the turn into
// a letter after a corner. The model is per direction, not per word, so it reads
// any dictionary of direction-words.
//
//   auto m = std::make_shared<vantrel::state_model>(vantrel::uniform_state_model(3, 0.3, 0.5, 0.3));
//   vantrel::model_settings s;
//   s.states = m;
//   vantrel::decoder dec(dict.get(), s);  // labels still name the word's letters
#ifndef VANTREL_STATE_MODEL_H
#define VANTREL_STATE_MODEL_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace vantrel {

inline constexpr char kDirections[] = "R9U7L1D3";  // counter-clockwise from the x axis
inline constexpr int kNumDirections = 8;
inline constexpr int kMaxSubstates = 8;
inline constexpr int kChordReach = 2;  // samples either side of the one a chord angle is taken at

// One state's densities and duration.
struct state_params {
  double mean_offset = 0.0;  // radians from the letter's direction; for a marker, the mean itself
  double sigma = 1.0;        // of the wrapped normal angle density
  double log_level = 0.0;    // added to the log density of every sample
  double turn_mean = 0.0;    // of the angle turned since the previous sample
  double turn_sigma = 0.0;   // 0: no turning density
  double advance = 0.1;      // share passed on to the next state per step
  // Of the chord angle (the direction over kChordReach samples either side),
  // from the letter's direction like the angle's mean; a chord sigma of 0:
  // no chord density.
  double chord_offset = 0.0;
  double chord_sigma = 0.0;
  bool operator==(const state_params&) const = default;
};

struct state_model {
  int substates = 1;
  // directions[d * substates + k]: sub-state k of kDirections[d].
  std::vector<state_params> directions;
  state_params start;  // '^', the prefix trie's root
  state_params end;    // '$', the suffix trie's root
  double wildcard_advance = 0.1;  // '*': one state, uniform angles
  // Empty, or one per direction: sub-state 0 of a word's first letter,
  // which then does not share sub-state 0 inside the word.
  std::vector<state_params> word_starts;
  bool operator==(const state_model&) const = default;

  const state_params& direction(int d, int k) const { return directions[d * substates + k]; }
  state_params& direction(int d, int k) { return directions[d * substates + k]; }
};

// Every direction sub-state with `sigma` and `advance`; the markers uniform
// in effect (a wide density) with `advance_root`, no turning densities.
state_model uniform_state_model(int substates, double sigma, double advance_root, double advance);

// What is wrong with the model, as "sub-state 2 of U: sigma must lie in
// (0, 100]"; empty when nothing is.
std::string state_model_error(const state_model& m);

// log of the wrapped normal density at x (radians) with `mean` and `sigma`,
// summed so that it stays exact for small sigma (no underflow to log 0 away
// from the mean) and for large (the series in its quickly converging form).
// With non-null pointers, also its derivatives by the mean and by log sigma.
double log_wrapped_normal(double x, double mean, double sigma, double* d_mean = nullptr,
                          double* d_log_sigma = nullptr);

// The angle turned from `previous` to `current`, in [-pi, pi).
double turned_angle(double previous, double current);

// What a state's density sees of sample t of a stroke's angles.
struct sample_features {
  double angle = 0.0;
  double turn = 0.0;   // since the previous sample
  bool has_turn = false;  // not the first sample
  double chord = 0.0;  // direction of the samples t - kChordReach .. t + kChordReach (within the stroke)
};
sample_features features_at(std::span<const double> angles, int t);

// Derivatives of a state's log density by its parameters.
struct density_slopes {
  double mean = 0, log_sigma = 0, turn_mean = 0, turn_log_sigma = 0, chord_mean = 0,
         chord_log_sigma = 0;
};

// log of state `p`'s density of a sample, for a letter whose direction is
// `direction` (0 for a marker): its level, the angle density, and the
// turning and chord densities it has.
double log_state_density(const state_params& p, double direction, const sample_features& f,
                         density_slopes* slopes = nullptr);

// The symbol a state stands for in an expanded word: sub-state 0 of a
// direction is the letter itself, sub-state k >= 1 a byte above 0x7f.
char state_symbol(int direction, int substate);

// The symbol of a direction's word-start state (a byte above 0x7f, as
// sub-state 0 of its letter).
char word_start_symbol(int direction);

// The letter behind a state symbol (the symbol itself when it is no state).
char letter_of_state(char symbol);

// 0 for sub-state 0 (and a word-start state) and for symbols that are no state.
int substate_of(char symbol);

// The index in kDirections of a direction letter, or -1.
int direction_index(char letter);

// "R1" with 3 sub-states: R, R', R'', 1, 1', 1'' as state symbols; '*' and
// other characters unchanged. With `word_start`, the first letter's R is
// its word-start state instead.
std::string expand_word(std::string_view word, int substates, bool word_start = false);

// The letters of an expanded word again.
std::string contract_word(std::string_view expanded);

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_STATE_MODEL_H
