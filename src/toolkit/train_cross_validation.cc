// k-fold cross-validation of the whole training recipe, and the final run
// on all strokes with the numbers it chose.
#include <map>
#include <numeric>

#include "vantrel/format_string.h"
#include "vantrel/toolkit/state_training.h"
#include "vantrel/toolkit/stroke.h"

namespace vantrel::tool {
namespace {

training_words dictionary_words(const stringdist& dictionary) {
  std::vector<std::string> words(dictionary.strings, dictionary.strings + dictionary.count);
  return make_training_words(words, std::vector<double>(dictionary.probs, dictionary.probs + dictionary.count));
}

// Maps each stroke's word to its index in the training words. The keys gain ^ and $ because the
// records carry those marks and the training words do not. A word missing from the dictionary
// makes at() throw std::out_of_range.
std::vector<int> stroke_words(const training_words& words, const std::vector<stroke_record>& strokes) {
  std::map<std::string, int> index;
  for (std::size_t w = 0; w < words.words.size(); ++w) index["^" + words.words[w] + "$"] = static_cast<int>(w);
  std::vector<int> out;
  for (const stroke_record& r : strokes) out.push_back(index.at(r.word));
  return out;
}

// Entry j of the result belongs to stroke subset[j], the pairing held_out_rows::add relies on to
// put scores back. Both strokes and truth are indexed by position in the full set.
std::vector<training_stroke> angles_at(const std::vector<stroke_record>& strokes, const std::vector<int>& truth,
                                       int resample, bool y_down, const std::vector<std::size_t>& subset) {
  std::vector<training_stroke> out;
  for (std::size_t i : subset) out.push_back({decoding_angles(strokes[i].shape, {resample, y_down}), truth[i]});
  return out;
}

// Per-stroke outcomes of held-out folds, gathered into one score.
struct held_out_rows {
  // Both vectors are indexed by position in the full stroke set and must have their full size
  // before add, which assigns in place and never grows them.
  std::vector<int> decoded;
  std::vector<double> log_posterior;
  void add(const std::vector<std::size_t>& subset, const training_score& s) {
    for (std::size_t j = 0; j < subset.size(); ++j) {
      // For subset {1, 4}, the score at j = 1 lands in row 4.
      decoded[subset[j]] = s.decoded[j];
      log_posterior[subset[j]] = s.log_posteriors[j];
    }
  }
  // Averages over all strokes at once, not over the folds' means, so folds of unequal size are
  // weighted by their strokes.
  training_score score(const std::vector<int>& truth) const {
    training_score s;
    s.strokes = static_cast<int>(truth.size());
    s.decoded = decoded;
    s.log_posteriors = log_posterior;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      // A row still at -1 matches no word index and so counts as a miss.
      s.correct += decoded[i] == truth[i];
      s.mean_log_posterior += log_posterior[i];
    }
    if (s.strokes > 0) s.mean_log_posterior /= s.strokes;
    return s;
  }
};

// More correct strokes win, and the mean log posterior just breaks ties. Counts are compared, not
// rates, so both scores must cover equally many strokes. Equal scores give false, which lets the
// earlier candidate stand.
bool better(const training_score& a, const training_score& b) {
  return a.correct != b.correct ? a.correct > b.correct : a.mean_log_posterior > b.mean_log_posterior;
}

// The strokes of `fold` scored with the candidate that does best on the
// other folds' strokes, for every fold.
training_score chosen_elsewhere(const std::vector<held_out_figure>& candidates, const std::vector<int>& truth,
                                int folds) {
  held_out_rows rows{std::vector<int>(truth.size(), -1), std::vector<double>(truth.size(), 0.0)};
  for (int fold = 0; fold < folds; ++fold) {
    std::vector<std::size_t> others, own;
    // Must split exactly as train_state_model does, so that a stroke's row comes from a model that
    // did not train on it. The candidate is also picked without the fold's own strokes, which
    // keeps the choice from flattering the score. With 3 folds, fold 1 owns strokes 1, 4, 7 and so
    // on.
    for (std::size_t i = 0; i < truth.size(); ++i) (static_cast<int>(i % folds) == fold ? own : others).push_back(i);
    const held_out_figure* best = nullptr;
    training_score best_score;
    for (const held_out_figure& c : candidates) {
      training_score s;
      s.strokes = static_cast<int>(others.size());
      for (std::size_t i : others) {
        s.correct += c.score.decoded[i] == truth[i];
        s.mean_log_posterior += c.score.log_posteriors[i];
      }
      if (s.strokes > 0) s.mean_log_posterior /= s.strokes;
      if (best == nullptr || better(s, best_score)) {
        best = &c;
        best_score = s;
      }
    }
    // No candidates at all: the rows keep -1 and 0, so the strokes count as misses.
    if (best == nullptr) break;
    for (std::size_t i : own) {
      rows.decoded[i] = best->score.decoded[i];
      rows.log_posterior[i] = best->score.log_posteriors[i];
    }
  }
  return rows.score(truth);
}

}  // namespace

train_result train_state_model(const stringdist& dictionary, const std::vector<stroke_record>& strokes,
                               const train_plan& plan) {
  train_result result;
  result.words = dictionary_words(dictionary);
  result.truth = stroke_words(result.words, strokes);
  const std::size_t n = strokes.size();
  const int threads = plan.options.threads;
  outcome_table table(dictionary, strokes, plan.y_down, threads);
  search_space space = plan.space;
  if (!table.has_points()) space.resample = {shape_options{}.resample};  // angles are not resampled
  // Searches with the given strokes alone, so a fold's held-out strokes have no say in its
  // settings. A setting fixed in the plan skips the search.
  auto global_settings = [&](const std::vector<std::size_t>& subset) {
    return plan.global ? *plan.global : search_settings(table, space, subset);
  };

  const initial_densities densities{plan.options.turn, plan.options.chord, plan.options.word_start};
  // A supplied start model brings its own sub-state count, which replaces the planned list.
  const std::vector<int> substates = plan.start ? std::vector<int>{plan.start->substates} : plan.substates;
  auto start_model = [&](int k, const candidate& c) {
    return plan.start ? *plan.start
                      : initial_state_model(k, c.settings.sigma, c.settings.advance_root, c.settings.advance, densities);
  };
  // (sub-states, checkpoint) -> rows; checkpoint -1 is before any training.
  std::map<std::pair<int, int>, held_out_rows> rows;
  // Sizes the rows on first use, since the checkpoints come to light as training reports them.
  // Later folds then write into the same rows. Map references stay valid while other keys are
  // inserted.
  auto rows_of = [&](int k, int it) -> held_out_rows& {
    held_out_rows& r = rows[{k, it}];
    if (r.decoded.empty()) {
      r.decoded.assign(n, -1);
      r.log_posterior.assign(n, 0.0);
    }
    return r;
  };
  for (int fold = 0; fold < plan.folds; ++fold) {
    std::vector<std::size_t> train, held;
    // Deals strokes out in turn, so with 5 folds strokes 0, 5 and 10 are held out together and
    // fold sizes differ by at most one.
    for (std::size_t i = 0; i < n; ++i) (static_cast<int>(i % plan.folds) == fold ? held : train).push_back(i);
    const candidate c = global_settings(train);
    // Both sets use the resampling chosen on the training part, so the model is scored on strokes
    // of the shape it learnt from.
    const std::vector<training_stroke> train_set = angles_at(strokes, result.truth, c.resample, plan.y_down, train);
    const std::vector<training_stroke> held_set = angles_at(strokes, result.truth, c.resample, plan.y_down, held);
    auto score_held = [&](int k, int it, const state_model& m) {
      rows_of(k, it).add(held, score_strokes(m, result.words, held_set, threads));
    };
    // The untrained baseline, scored once per fold ahead of the sub-state loop and kept under
    // checkpoint -1, away from the trained rows.
    score_held(0, -1,
               plan.start ? *plan.start
                          : initial_state_model(1, c.settings.sigma, c.settings.advance_root, c.settings.advance));
    for (int k : substates) {
      training_options options = plan.options;
      const std::string where = format_string("fold %d/%d, %d sub-states: ", fold + 1, plan.folds, k);
      // The wrapper refers to the local prefix, so it may be called only within this pass of the
      // loop.
      if (plan.options.on_progress) options.on_progress = [&](const std::string& s) { plan.options.on_progress(where + s); };
      const state_model em = expectation_maximisation(start_model(k, c), result.words, train_set, options);
      // The returned model is dropped: what counts is the callback, which scores the held-out
      // strokes at each checkpoint it is given. One run up to max_iterations thus covers all its
      // checkpoints without retraining.
      discriminative_training(em, result.words, train_set, options, plan.options.max_iterations,
                              [&](int it, const state_model& m) { score_held(k, it, m); });
    }
  }
  result.before = {1, -1, rows_of(0, -1).score(result.truth)};
  // The map runs by sub-states, then by checkpoint, and better is strict, so a tie goes to fewer
  // sub-states and then to fewer iterations.
  for (const auto& [key, r] : rows) {
    if (key.second < 0) continue;
    result.candidates.push_back({key.first, key.second, r.score(result.truth)});
    if (result.after.substates == 0 || better(result.candidates.back().score, result.after.score))
      result.after = result.candidates.back();
  }
  result.chosen_elsewhere = chosen_elsewhere(result.candidates, result.truth, plan.folds);
  result.substates = result.after.substates;
  result.iterations = result.after.iterations;

  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  // The settings are searched afresh, now with every stroke, so they may differ from those of the
  // folds.
  result.global = global_settings(all);
  const std::vector<training_stroke> all_set = angles_at(strokes, result.truth, result.global.resample, plan.y_down, all);
  training_options options = plan.options;
  if (plan.options.on_progress) options.on_progress = [&](const std::string& s) { plan.options.on_progress("all strokes: " + s); };
  const candidate& g = result.global;
  const state_model em = expectation_maximisation(start_model(result.substates, g), result.words, all_set, options);
  // No strokes are held out here to choose a checkpoint, so training runs for the iteration count
  // that cross-validation picked.
  result.model = discriminative_training(em, result.words, all_set, options, result.iterations);
  // Scored on the strokes it was trained on, unlike the held-out figures in before and after.
  result.training = score_strokes(result.model, result.words, all_set, threads);
  return result;
}

model_file trained_model_file(const train_result& result, const stringdist& dictionary, int folds) {
  model_file model;
  model.settings = result.global.settings;
  // Holds its own copy of the model, so the file does not depend on result staying alive. The
  // settings are copied first, as that assignment would overwrite states.
  model.settings.states = std::make_shared<const state_model>(result.model);
  model.resample = result.global.resample;
  model.dictionary_words = distinct_words(dictionary);
  model.dictionary_checksum = dictionary_checksum(dictionary);
  // Filled by position, so the order must follow the struct's fields. The three accuracies are, in
  // turn, on the training strokes, held out after training and held out before it.
  model.training = train_figures{static_cast<int>(result.truth.size()),
                                 folds,
                                 result.substates,
                                 result.iterations,
                                 result.training.accuracy(),
                                 result.after.score.accuracy(),
                                 result.after.score.mean_log_posterior,
                                 result.before.score.accuracy()};
  return model;
}

}  // namespace vantrel::tool
