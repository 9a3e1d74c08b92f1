// k-fold cross-validation of the whole training recipe, and the final run
// on all strokes with the numbers it chose.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "vantrel/format_string.h"
#include "vantrel/toolkit/competitor_words.h"
#include "vantrel/toolkit/state_training.h"
#include "vantrel/toolkit/stroke.h"

namespace vantrel::tool {
namespace {

constexpr std::uint64_t kLargeDictionarySeed = 20260422;

// The dictionary's words with their priors, then `extra` words each as
// likely as the dictionary's rarest word.
training_words dictionary_words(const stringdist& dictionary, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> words(dictionary.strings, dictionary.strings + dictionary.count);
  std::vector<double> weights(dictionary.probs, dictionary.probs + dictionary.count);
  const double rarest = weights.empty() ? 1.0 : *std::min_element(weights.begin(), weights.end());
  words.insert(words.end(), extra.begin(), extra.end());
  weights.resize(words.size(), rarest);
  return make_training_words(words, weights);
}

// The words the objective takes the posterior over: those some stroke of
// `strokes` is labelled with, and the competitors. A dictionary word
// without strokes is a word wanted all the same, not one to tell the
// strokes from; it gets no share of the posterior, so nothing is trained
// against it.
training_words objective_words(training_words words, std::size_t competitors,
                               const std::vector<training_stroke>& strokes) {
  const std::size_t given = words.words.size() - competitors;
  std::vector<bool> labelled(given, false);
  for (const training_stroke& s : strokes) labelled[s.word] = true;
  for (std::size_t w = 0; w < given; ++w)
    if (!labelled[w]) words.log_priors[w] = -HUGE_VAL;
  return words;
}

std::vector<int> stroke_words(const training_words& words, const std::vector<stroke_record>& strokes) {
  std::map<std::string, int> index;
  for (std::size_t w = 0; w < words.words.size(); ++w) index["^" + words.words[w] + "$"] = static_cast<int>(w);
  std::vector<int> out;
  for (const stroke_record& r : strokes) out.push_back(index.at(r.word));
  return out;
}

std::vector<training_stroke> angles_at(const std::vector<stroke_record>& strokes, const std::vector<int>& truth,
                                       int resample, bool y_down, const std::vector<std::size_t>& subset) {
  std::vector<training_stroke> out;
  for (std::size_t i : subset) out.push_back({decoding_angles(strokes[i].shape, {resample, y_down}), truth[i]});
  return out;
}

// Per word, the fold whose training leaves it out. The words with strokes,
// the most frequent first, each go to the group with the fewest words that
// share a letter with it, then the fewest strokes: a word left out is then
// read by letters the other words of its fold still teach. Fewer than two
// such words: none is left out.
std::vector<int> word_groups(const training_words& words, const std::vector<int>& truth, int folds) {
  const std::size_t n = words.words.size();
  std::vector<int> count(n, 0);
  for (int w : truth) ++count[w];
  std::vector<int> order;
  for (std::size_t w = 0; w < n; ++w)
    if (count[w] > 0) order.push_back(static_cast<int>(w));
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return count[a] > count[b]; });
  std::vector<int> group(n, -1);
  if (order.size() < 2) return group;
  auto share_a_letter = [&](int a, int b) {
    return words.words[a].find_first_of(words.words[b]) != std::string::npos;
  };
  std::vector<std::vector<int>> members(folds);
  std::vector<int> strokes(folds, 0);
  for (int w : order) {
    int best = 0;
    std::pair<int, int> best_cost{0, 0};
    for (int g = 0; g < folds; ++g) {
      const int shared = static_cast<int>(
          std::count_if(members[g].begin(), members[g].end(), [&](int v) { return share_a_letter(w, v); }));
      const std::pair<int, int> cost{shared, strokes[g]};
      if (g == 0 || cost < best_cost) {
        best = g;
        best_cost = cost;
      }
    }
    group[w] = best;
    members[best].push_back(w);
    strokes[best] += count[w];
  }
  return group;
}

// Per-stroke outcomes of held-out folds, gathered into one score; strokes
// no fold read stay at decoded -1.
struct held_out_rows {
  std::vector<int> decoded;
  std::vector<double> log_posterior;
  explicit held_out_rows(std::size_t n = 0) : decoded(n, -1), log_posterior(n, 0.0) {}
  void add(const std::vector<std::size_t>& subset, const training_score& s) {
    for (std::size_t j = 0; j < subset.size(); ++j) {
      decoded[subset[j]] = s.decoded[j];
      log_posterior[subset[j]] = s.log_posteriors[j];
    }
  }
  training_score score(const std::vector<int>& truth) const {
    training_score s;
    s.decoded = decoded;
    s.log_posteriors = log_posterior;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      if (decoded[i] < 0) continue;
      ++s.strokes;
      s.correct += decoded[i] == truth[i];
      s.mean_log_posterior += log_posterior[i];
    }
    if (s.strokes > 0) s.mean_log_posterior /= s.strokes;
    return s;
  }
};

struct figure_rows {
  held_out_rows score, unseen, large;
  explicit figure_rows(std::size_t n = 0) : score(n), unseen(n), large(n) {}
};

// A candidate's three figures on the strokes `counted` lets through: the
// accuracies added up, and the closed-set mean log posterior for ties.
struct selection_value {
  double accuracy = 0.0;
  double mean_log_posterior = 0.0;
  bool unseen_at_least = true;  // as many unseen and large-dictionary strokes right as `than`
};

template <class Counted>
selection_value value_of(const held_out_figure& f, const held_out_figure& than, const std::vector<int>& truth,
                         Counted counted) {
  auto tally = [&](const training_score& s, int& right, int& read, double* log_posterior) {
    for (std::size_t i = 0; i < truth.size(); ++i) {
      if (s.decoded[i] < 0 || !counted(i)) continue;
      ++read;
      right += s.decoded[i] == truth[i];
      if (log_posterior) *log_posterior += s.log_posteriors[i];
    }
  };
  selection_value v;
  int right[3] = {0, 0, 0}, read[3] = {0, 0, 0}, base[3] = {0, 0, 0}, unused[3] = {0, 0, 0};
  tally(f.score, right[0], read[0], &v.mean_log_posterior);
  tally(f.unseen, right[1], read[1], nullptr);
  tally(f.large, right[2], read[2], nullptr);
  tally(than.unseen, base[1], unused[1], nullptr);
  tally(than.large, base[2], unused[2], nullptr);
  for (int k = 0; k < 3; ++k)
    if (read[k] > 0) v.accuracy += double(right[k]) / read[k];
  if (read[0] > 0) v.mean_log_posterior /= read[0];
  v.unseen_at_least = right[1] >= base[1] && right[2] >= base[2];
  return v;
}

bool better(const selection_value& a, const selection_value& b) {
  if (a.unseen_at_least != b.unseen_at_least) return a.unseen_at_least;
  return a.accuracy != b.accuracy ? a.accuracy > b.accuracy : a.mean_log_posterior > b.mean_log_posterior;
}

template <class Counted>
const held_out_figure* best_candidate(const std::vector<held_out_figure>& candidates, const held_out_figure& before,
                                      const std::vector<int>& truth, Counted counted) {
  const held_out_figure* best = nullptr;
  selection_value best_value;
  for (const held_out_figure& c : candidates) {
    const selection_value v = value_of(c, before, truth, counted);
    if (best == nullptr || better(v, best_value)) {
      best = &c;
      best_value = v;
    }
  }
  return best;
}

// The strokes of `fold` scored with the candidate that does best on the
// other folds' strokes, for every fold.
training_score chosen_elsewhere(const std::vector<held_out_figure>& candidates, const held_out_figure& before,
                                const std::vector<int>& truth, int folds) {
  held_out_rows rows(truth.size());
  for (int fold = 0; fold < folds; ++fold) {
    auto others = [&](std::size_t i) { return static_cast<int>(i % folds) != fold; };
    const held_out_figure* best = best_candidate(candidates, before, truth, others);
    if (best == nullptr) break;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      if (others(i)) continue;
      rows.decoded[i] = best->score.decoded[i];
      rows.log_posterior[i] = best->score.log_posteriors[i];
    }
  }
  return rows.score(truth);
}

// The progress of the whole recipe: each run's share of the work is its
// number of sub-states times its iterations, and what is left is estimated
// from the pace of the runs so far (the settings searches between them,
// most of whose work the first one does, are not counted).
class recipe_progress {
 public:
  using clock = std::chrono::steady_clock;

  explicit recipe_progress(const train_plan& plan) : plan_(plan) {
    const int per_run = plan.options.em_iterations + plan.options.max_iterations;
    for (int k : plan.substates) total_ += double(plan.folds) * k * per_run;
    total_ += double(*std::max_element(plan.substates.begin(), plan.substates.end())) * per_run;
  }

  // The callback of the run that starts now, of `substates` sub-states,
  // labelled `where`: its EM part, or its discriminative part.
  std::function<void(const std::string&, double)> run(const std::string& where, int substates, bool em) {
    if (!plan_.options.on_progress) return {};
    const clock::time_point now = clock::now();
    if (running_) spent_ += std::chrono::duration<double>(now - started_).count();
    running_ = true;
    started_ = now;
    const double em_share = plan_.options.em_iterations;
    const double run = double(plan_.options.em_iterations + plan_.options.max_iterations);
    const double weight = substates * (em ? em_share : run - em_share);
    const double at = done_;
    done_ += weight;
    return [this, where, weight, at](const std::string& text, double fraction) {
      const double done = at + weight * fraction;
      const double spent = spent_ + std::chrono::duration<double>(clock::now() - started_).count();
      std::string line = where + text;
      if (done > 0 && done < total_) line += format_string("; about %.0f s left", spent * (total_ - done) / done);
      plan_.options.on_progress(line, done / total_);
    };
  }

  // A settings search or scoring between runs: not counted.
  void pause() {
    if (running_) spent_ += std::chrono::duration<double>(clock::now() - started_).count();
    running_ = false;
  }

 private:
  const train_plan& plan_;
  double total_ = 0.0;
  double done_ = 0.0;
  double spent_ = 0.0;  // seconds in the runs before the current one
  bool running_ = false;
  clock::time_point started_;
};

}  // namespace

train_plan recommended_train_plan() {
  train_plan plan;
  plan.substates = {3};
  plan.options.turn = true;
  plan.options.chord = true;
  plan.options.free_markers = true;
  plan.options.word_start = true;
  plan.options.penalty = 1e-2;
  return plan;
}

train_result train_state_model(const stringdist& dictionary, const std::vector<stroke_record>& strokes,
                               const train_plan& plan) {
  train_result result;
  result.words = dictionary_words(dictionary);
  std::vector<std::string> competitors;
  {
    std::set<std::string> taken(result.words.words.begin(), result.words.words.end());
    for (const std::string& w : plan.competitors)
      if (taken.insert(w).second) competitors.push_back(w);
  }
  const training_words trained_on = dictionary_words(dictionary, competitors);
  result.truth = stroke_words(result.words, strokes);
  const std::size_t n = strokes.size();
  const int threads = plan.options.threads;
  result.left_out_in = plan.leave_words_out ? word_groups(result.words, result.truth, plan.folds)
                                            : std::vector<int>(result.words.words.size(), -1);
  {
    std::vector<std::vector<double>> shapes;
    for (const stroke_record& r : strokes) shapes.push_back(decoding_angles(r.shape, {shape_options{}.resample, plan.y_down}));
    const int extra = std::max(0, plan.large_dictionary - dictionary.count);
    result.large_words = dictionary_words(
        dictionary, plan.large_dictionary > 0 ? large_dictionary_competitors(result.words.words, shapes, extra,
                                                                            kLargeDictionarySeed)
                                              : std::vector<std::string>{});
  }
  const bool large = plan.large_dictionary > 0;
  outcome_table table(dictionary, strokes, plan.y_down, threads);
  search_space space = plan.space;
  if (!table.has_points()) space.resample = {shape_options{}.resample};  // angles are not resampled
  auto global_settings = [&](const std::vector<std::size_t>& subset) {
    return plan.global ? *plan.global : search_settings(table, space, subset);
  };

  const initial_densities densities{plan.options.turn, plan.options.chord, plan.options.word_start,
                                    plan.options.free_markers};
  auto start_model = [&](int k, const candidate& c) {
    return plan.start ? *plan.start
                      : initial_state_model(k, c.settings.sigma, c.settings.advance_root, c.settings.advance, densities);
  };
  // Stand-ins drawn by each training set's own global settings, slanted as
  // its strokes slant each direction; returns the number of words they spell.
  auto add_stand_ins = [&](std::vector<training_stroke>& set, const candidate& c) {
    const std::size_t given = trained_on.words.size() - competitors.size();
    if (plan.stand_ins <= 0 || words_without_strokes(given, set).empty()) return 0;
    const int most = *std::max_element(plan.substates.begin(), plan.substates.end());
    const std::array<double, kNumDirections> slants =
        direction_slants(start_model(most, c), trained_on, set, plan.options.threads);
    const std::vector<training_stroke> extra =
        stand_in_strokes(trained_on, given, set, plan.stand_ins, c.settings.sigma, most, slants);
    std::set<int> spelled;
    for (const training_stroke& s : extra) spelled.insert(s.word);
    set.insert(set.end(), extra.begin(), extra.end());
    return static_cast<int>(spelled.size());
  };
  recipe_progress progress(plan);
  // (sub-states, checkpoint) -> rows; checkpoint -1 is before any training.
  std::map<std::pair<int, int>, figure_rows> rows;
  auto rows_of = [&](int k, int it) -> figure_rows& { return rows.try_emplace({k, it}, n).first->second; };
  for (int fold = 0; fold < plan.folds; ++fold) {
    std::vector<std::size_t> train, held, unseen;
    for (std::size_t i = 0; i < n; ++i) {
      const bool left_out = result.left_out_in[result.truth[i]] == fold;
      if (left_out) unseen.push_back(i);
      else (static_cast<int>(i % plan.folds) == fold ? held : train).push_back(i);
    }
    progress.pause();
    const candidate c = global_settings(train);
    std::vector<training_stroke> train_set = angles_at(strokes, result.truth, c.resample, plan.y_down, train);
    add_stand_ins(train_set, c);
    const std::vector<training_stroke> held_set = angles_at(strokes, result.truth, c.resample, plan.y_down, held);
    const std::vector<training_stroke> unseen_set = angles_at(strokes, result.truth, c.resample, plan.y_down, unseen);
    const training_words fold_words = objective_words(trained_on, competitors.size(), train_set);
    auto score_held = [&](int k, int it, const state_model& m) {
      figure_rows& r = rows_of(k, it);
      r.score.add(held, score_strokes(m, result.words, held_set, threads));
      if (!unseen.empty()) r.unseen.add(unseen, score_strokes(m, result.words, unseen_set, threads));
      if (large) r.large.add(held, score_strokes(m, result.large_words, held_set, threads));
    };
    score_held(0, -1,
               plan.start ? *plan.start
                          : initial_state_model(1, c.settings.sigma, c.settings.advance_root, c.settings.advance));
    for (int k : plan.substates) {
      training_options options = plan.options;
      const std::string where = format_string("fold %d/%d, %d sub-states: ", fold + 1, plan.folds, k);
      options.on_progress = progress.run(where, k, true);
      const state_model em = expectation_maximisation(start_model(k, c), fold_words, train_set, options);
      options.on_progress = progress.run(where, k, false);
      discriminative_training(em, fold_words, train_set, options, plan.options.max_iterations,
                              [&](int it, const state_model& m) { score_held(k, it, m); });
    }
  }
  auto figure = [&](int k, int it, const figure_rows& r) {
    return held_out_figure{k, it, r.score.score(result.truth), r.unseen.score(result.truth),
                           r.large.score(result.truth)};
  };
  result.before = figure(1, -1, rows_of(0, -1));
  for (const auto& [key, r] : rows)
    if (key.second >= 0) result.candidates.push_back(figure(key.first, key.second, r));
  auto every = [](std::size_t) { return true; };
  result.after = *best_candidate(result.candidates, result.before, result.truth, every);
  result.generalises = value_of(result.after, result.before, result.truth, every).unseen_at_least;
  result.chosen_elsewhere = chosen_elsewhere(result.candidates, result.before, result.truth, plan.folds);
  result.substates = result.after.substates;
  result.iterations = result.after.iterations;

  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  progress.pause();
  result.global = global_settings(all);
  std::vector<training_stroke> all_set = angles_at(strokes, result.truth, result.global.resample, plan.y_down, all);
  result.stand_in_words = add_stand_ins(all_set, result.global);
  training_options options = plan.options;
  options.on_progress = progress.run("all strokes: ", result.substates, true);
  const candidate& g = result.global;
  const training_words all_words = objective_words(trained_on, competitors.size(), all_set);
  const state_model em = expectation_maximisation(start_model(result.substates, g), all_words, all_set, options);
  options.on_progress = progress.run("all strokes: ", result.substates, false);
  result.model = discriminative_training(em, all_words, all_set, options, result.iterations);
  const std::vector<training_stroke> labelled_set(all_set.begin(), all_set.begin() + static_cast<std::ptrdiff_t>(n));
  result.training = score_strokes(result.model, result.words, labelled_set, threads);
  return result;
}

model_file trained_model_file(const train_result& result, const stringdist& dictionary, int folds) {
  model_file model;
  model.settings = result.global.settings;
  model.settings.states = std::make_shared<const state_model>(result.model);
  model.resample = result.global.resample;
  model.dictionary_words = distinct_words(dictionary);
  model.dictionary_checksum = dictionary_checksum(dictionary);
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
