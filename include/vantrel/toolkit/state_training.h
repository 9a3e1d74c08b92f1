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

#include <array>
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
  // The markers read every angle alike (a uniform density, a learned level
  // and share), so that they cannot stand in for a letter of any direction.
  bool free_markers = false;
  // A letter's states keep their means near its direction and their widths
  // short of the neighbouring directions: no state reads another letter.
  bool bounded_states = false;
  int threads = 1;
  // Called after each iteration with a short description of where it is
  // and the share of this run's iterations done.
  std::function<void(const std::string&, double)> on_progress;
};

// EM from `start` on the strokes' own words: each state's angle (and, with
// options.turn and options.chord, turning and chord) density and advance share.
state_model expectation_maximisation(const state_model& start, const training_words& words,
                                     const std::vector<training_stroke>& strokes, const training_options& options);

// L-BFGS on the mean log posterior of the true words, from `start`, for
// `iterations` iterations or until it stops improving. Words of `words` no
// stroke is labelled with are competitors only: the states that only they
// use keep their starting parameters, as nothing says how they are drawn. `on_checkpoint`, when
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
  bool free_markers = false;  // uniform densities of every angle for the markers
};
state_model initial_state_model(int substates, double sigma, double advance_root, double advance,
                                const initial_densities& densities = {});

// How far from its keypad direction the labelled strokes draw each
// direction: the mean angle, less the direction, of the samples `start`
// reads as that letter (any of its states) under each stroke's own word; 0
// for a direction no labelled word holds. A writer slants a direction alike
// in every word (a flat 9, a steep 1), so this says where a word without
// strokes will be drawn too.
std::array<double, kNumDirections> direction_slants(const state_model& start, const training_words& words,
                                                    const std::vector<training_stroke>& labelled, int threads);

// The first `given` words of `words`, by index, that no stroke of
// `labelled` is labelled with.
std::vector<std::size_t> words_without_strokes(std::size_t given, const std::vector<training_stroke>& labelled);

// Stand-ins for the words_without_strokes: `per_word` strokes each, drawn
// as the global settings read a word: the letters share the samples about
// evenly, each sample's angle normal with `sigma` around its letter's
// direction turned by the direction's slant ('*' a random direction). A
// word without strokes then has a share of the posterior, so that the
// letters around it cannot learn to take its strokes, and its own letters
// learn from it where the writer would draw them. As long as the labelled
// strokes' median, or long enough for `substates` states a letter. Never
// more stand-ins than labelled strokes: past that the likelier words get
// one more each, and a word without any keeps no share. The same arguments
// give the same strokes, in the words' order of likelihood.
std::vector<training_stroke> stand_in_strokes(const training_words& words, std::size_t given,
                                              const std::vector<training_stroke>& labelled, int per_word,
                                              double sigma, int substates,
                                              const std::array<double, kNumDirections>& slants = {});

// The whole recipe of `vantrel-tool train`.
struct train_plan {
  std::vector<int> substates{1, 2, 3};  // the numbers of sub-states cross-validation chooses from
  int folds = 5;
  bool y_down = false;
  training_options options;
  search_space space;  // of the global settings each fold starts from
  std::optional<candidate> global;  // given global settings: no search
  // Words the objective sees beside the dictionary's, each as likely as the
  // dictionary's rarest word; none of them in the dictionary.
  std::vector<std::string> competitors;
  // Fold f also leaves the strokes of a group of words out of its training
  // strokes and reads them with the whole dictionary.
  bool leave_words_out = true;
  // Words of the dictionary the held-out strokes are read with as well: the
  // given ones and generated competitors. 0: none.
  int large_dictionary = 1000;
  // Stand-in strokes for each dictionary word no training stroke spells,
  // in every fold and in the final run (stand_in_strokes). 0: such a word
  // has no share of the posterior.
  int stand_ins = 30;
  // A warm start: every fold and the final run begin from this model
  // (`substates` then holds its number alone), options.penalty pulls
  // towards it, and the figure before training is this model's on each fold.
  std::optional<state_model> start;
};

// The recipe `vantrel-tool train` runs without flags, the one that reads
// left-out words and large dictionaries best: 3 sub-states, turning and
// chord densities, free markers, a penalty that keeps the states near
// where EM puts them. The command adds every short word as a competitor.
train_plan recommended_train_plan();

struct held_out_figure {
  int substates = 0;
  int iterations = 0;  // discriminative; -1: the global settings alone, before any training
  // Each score has a row for every stroke; a stroke it does not read has
  // decoded -1 there and counts in none of its sums.
  training_score score;   // the held-out strokes of the words trained on
  training_score unseen;  // the strokes of the words left out, with the dictionary
  training_score large;   // the strokes of `score`, with the large dictionary
};

struct train_result {
  training_words words;
  std::vector<int> truth;  // each stroke's word
  std::vector<int> left_out_in;  // per word: the fold whose training leaves its strokes out, or -1
  training_words large_words;    // the dictionary's words first, as in `words`
  candidate global;        // the global settings searched on all strokes
  int substates = 0;       // chosen
  int iterations = 0;      // chosen
  state_model model;       // trained on all strokes with the chosen numbers
  training_score training;                 // the model on all strokes
  held_out_figure before;                  // the global settings, each fold's own
  std::vector<held_out_figure> candidates;  // every number of sub-states and checkpoint
  held_out_figure after;                   // the chosen ones
  int stand_in_words = 0;  // dictionary words without strokes the final run drew stand-ins for
  // False when no candidate reads the left-out words and the large
  // dictionary at least as well as the global settings do; the chosen one
  // is then the best of the rest.
  bool generalises = true;
  // Each fold's strokes scored with the candidate the other folds' held-out
  // strokes choose: a held-out figure no stroke helped to choose for itself.
  training_score chosen_elsewhere;
};

// Stroke i is held out in fold i % folds; each fold searches its global
// settings, runs EM and then L-BFGS on the other folds' strokes (less those
// of its group of left-out words), and scores its own at each checkpoint.
// Candidates are chosen on all three figures. Every stroke's word must be
// in `dictionary`, a direction-word list.
train_result train_state_model(const stringdist& dictionary, const std::vector<stroke_record>& strokes,
                               const train_plan& plan);

// The model file of a training result: its settings and states, the
// dictionary's checksum and the figures it was chosen by.
model_file trained_model_file(const train_result& result, const stringdist& dictionary, int folds);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STATE_TRAINING_H
