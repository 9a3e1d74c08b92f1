// Learning a state model from labelled strokes: expectation-maximisation
// over each stroke's own word, then discriminative refinement of every
// parameter (the log posterior of the true word against all words of the
// dictionary, maximised with L-BFGS), k-fold cross-validation choosing the
// number of sub-states and the stopping point.
//
// A word's posterior is the decoder's: its chain of states read from the
// end marker back to the start marker, each state staying or advancing as
// in the suffix trie, times the word's prior.
#ifndef VANTREL_TOOL_STATE_TRAINING_H
#define VANTREL_TOOL_STATE_TRAINING_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/state_model.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/settings_search.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct training_stroke {
  std::vector<double> angles;
  int word = 0;  // index into training_words::words
};

// The dictionary the posteriors are taken over.
struct training_words {
  std::vector<std::string> words;  // unmarked, distinct
  std::vector<double> log_priors;  // normalised over the words
};

// Each word in it with its prior (weights of repeated words add up).
training_words make_training_words(const std::vector<std::string>& words, const std::vector<double>& weights);

// What the objective reports for a set of strokes.
struct training_score {
  int strokes = 0;
  int correct = 0;                  // best word is the true one (ties to the earlier word)
  double mean_log_posterior = 0.0;  // of the true word
  std::vector<int> decoded;         // best word per stroke
  std::vector<double> log_posteriors;  // of the true word per stroke, floored at log(1e-12)
  double accuracy() const { return strokes > 0 ? double(correct) / strokes : 0.0; }
};

// Every stroke's best word and the true word's log posterior; `threads`
// share the strokes and the result does not depend on their number.
training_score score_strokes(const state_model& model, const training_words& words,
                             const std::vector<training_stroke>& strokes, int threads);

struct training_options {
  int em_iterations = 3;
  // EM also sets the densities' sigmas. Off, it places the sub-states and
  // their durations and leaves the widths to the discriminative step: on
  // real strokes the likelihood's widths are a start it does not recover from.
  bool em_widths = false;
  int max_iterations = 150;  // discriminative (L-BFGS) iterations
  std::vector<int> checkpoints{0, 25, 50, 75, 100, 150};  // iterations at which held-out strokes are scored
  double penalty = 1e-4;     // weight of the squared distance from the starting parameters
  bool turn = false;         // learn turning-angle densities
  bool chord = false;        // learn chord-angle densities
  bool word_start = false;   // learn a word's first state apart from its letter's inside words
  int threads = 1;
  // Called after each iteration with a short description of where it is.
  std::function<void(const std::string&)> on_progress;
};

// EM from `start` on the strokes' own words: each state's angle (and, with
// options.turn and options.chord, turning and chord) density and advance share.
state_model expectation_maximisation(const state_model& start, const training_words& words,
                                     const std::vector<training_stroke>& strokes, const training_options& options);

// L-BFGS on the mean log posterior of the true words, from `start`, for
// `iterations` iterations or until it stops improving. `on_checkpoint`, when
// given, sees the model after each iteration listed in options.checkpoints.
state_model discriminative_training(const state_model& start, const training_words& words,
                                    const std::vector<training_stroke>& strokes, const training_options& options,
                                    int iterations,
                                    const std::function<void(int, const state_model&)>& on_checkpoint = {});

// `substates` sub-states per letter, starting from the standard model's
// shape with fitted global settings: each sub-state shares the letter's
// expected duration; turning and chord densities, when asked for, wide;
// word-start states, when asked for, as sub-state 0.
struct initial_densities {
  bool turn = false;
  bool chord = false;
  bool word_start = false;
};
state_model initial_state_model(int substates, double sigma, double advance_root, double advance,
                                const initial_densities& densities = {});

// The whole recipe of `vantrel-tool train`.
struct train_plan {
  std::vector<int> substates{1, 2, 3};  // the numbers of sub-states cross-validation chooses from
  int folds = 5;
  bool y_down = false;
  training_options options;
  search_space space;  // of the global settings each fold starts from
  std::optional<candidate> global;  // given global settings: no search
  // A warm start: every fold and the final run begin from this model (its
  // sub-states, no others), options.penalty pulls towards it, and the
  // figure before training is this model's on each fold.
  std::optional<state_model> start;
};

struct held_out_figure {
  int substates = 0;
  int iterations = 0;  // discriminative; -1: the global settings alone, before any training
  training_score score;
};

struct train_result {
  training_words words;
  std::vector<int> truth;  // each stroke's word
  candidate global;        // the global settings searched on all strokes
  int substates = 0;       // chosen
  int iterations = 0;      // chosen
  state_model model;       // trained on all strokes with the chosen numbers
  training_score training;                 // the model on all strokes
  held_out_figure before;                  // the global settings, each fold's own
  std::vector<held_out_figure> candidates;  // every number of sub-states and checkpoint
  held_out_figure after;                   // the chosen ones
  // Each fold's strokes scored with the candidate the other folds' held-out
  // strokes choose: a held-out figure no stroke helped to choose for itself.
  training_score chosen_elsewhere;
};

// Stroke i is held out in fold i % folds; each fold searches its global
// settings, runs EM and then L-BFGS on the other folds' strokes, and scores
// its own at each checkpoint. Every stroke's word must be in `dictionary`,
// a direction-word list.
train_result train_state_model(const stringdist& dictionary, const std::vector<stroke_record>& strokes,
                               const train_plan& plan);

// The model file of a training result: its settings and states, the
// dictionary's checksum and the figures it was chosen by.
model_file trained_model_file(const train_result& result, const stringdist& dictionary, int folds);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STATE_TRAINING_H
