/*
 * Searches for the decoder settings and resample count that decode labelled strokes best. An
 * outcome_table decodes every stroke under a candidate once and keeps the outcomes by key;
 * score_of then reads any subset of them, so folds share decodes. search_settings takes the best
 * grid candidate and refines it one coordinate at a time, and fit_settings runs it once per fold
 * for the held-out figures and once on all strokes for the final choice. Decoding is spread over
 * threads inside evaluate, while the caches are filled by the calling thread.
 */
#include "vantrel/toolkit/settings_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "vantrel/toolkit/ordered_parallel.h"

namespace vantrel::tool {

namespace {

// It also keeps the logarithm finite at probability 0: one stroke adds no less than about -27.6.
constexpr double kPosteriorFloor = 1e-12;  // one hopeless stroke must not swamp the mean

stroke_outcome outcome_of(const decoder& dec, std::span<const double> angles,
                          const std::string& truth) {
  // All words are asked for so that the true one is found at whatever rank it has. One thread
  // each, as evaluate already spreads the strokes.
  const decode_result r = dec.decode(angles, {.top = dec.num_words(), .position_weights = false, .threads = 1, .labels = false});
  stroke_outcome out;
  out.correct = r.fits && r.word == truth;  // no word fitting is a miss
  out.best_probability = r.probability;
  for (const word_probability& w : r.top) {
    // A stroke no word fits has undefined (NaN) weights: probability 0.
    if (w.word == truth) out.truth_probability = w.probability;
  }
  return out;
}

// One coordinate of the refinement, moved in log or log-odds units so that
// it stays within its range.
struct coordinate {
  double model_settings::*field;
  double first_step;
  bool log_odds;
  double low;
  double high;
};

// Works on a copy. A step of 1 takes an advance of 0.5, log-odds 0, to about 0.731, and a sigma of
// 1 to about 2.718. The clamp also keeps log-odds values off 0 and 1, where the next move would
// start from infinity.
candidate moved(candidate c, const coordinate& k, double delta) {
  double& v = c.settings.*k.field;
  const double u = k.log_odds ? std::log(v / (1 - v)) : std::log(v);
  const double w = k.log_odds ? 1 / (1 + std::exp(-(u + delta))) : std::exp(u + delta);
  v = std::clamp(w, k.low, k.high);
  return c;
}

std::vector<coordinate> refined_coordinates(const search_space& s) {
  std::vector<coordinate> all{{&model_settings::sigma, s.sigma_step, false, 0.01, 100.0},
                              {&model_settings::advance_root, s.advance_root_step, true, 0.001, 0.999},
                              {&model_settings::advance, s.advance_step, true, 0.001, 0.999}};
  // A step of 0 holds that setting at its grid value; written as a negation, the test drops a NaN
  // step too.
  std::erase_if(all, [](const coordinate& k) { return !(k.first_step > 0); });
  return all;
}

std::vector<candidate> grid_of(const search_space& s) {
  std::vector<candidate> grid;
  for (double sigma : s.sigma)
    for (double root : s.advance_root)
      for (double advance : s.advance)
        for (int k : s.resample) grid.push_back({{sigma, root, advance}, k});
  return grid;
}

// The neighbours of c's K in the ascending set.
std::vector<candidate> resample_neighbours(const candidate& c, const std::vector<int>& set) {
  std::vector<candidate> out;
  const auto at = std::find(set.begin(), set.end(), c.resample);
  if (at == set.end()) return out;
  if (at != set.begin()) out.push_back({c.settings, *(at - 1)});
  if (at + 1 != set.end()) out.push_back({c.settings, *(at + 1)});
  return out;
}

// The first candidate that no later one beats, starting from `best`.
candidate best_of(outcome_table& table, candidate best, const std::vector<candidate>& others,
                  std::span<const std::size_t> subset) {
  table.evaluate(others);
  fit_score best_score = score_of(table.outcomes(best), subset);
  for (const candidate& c : others) {
    const fit_score s = score_of(table.outcomes(c), subset);
    if (better_score(s, best_score)) {
      best = c;
      best_score = s;
    }
  }
  return best;
}

}  // namespace

// The count of right strokes decides and the mean only breaks ties, so both scores must cover the
// same strokes. Equal scores beat neither way, which is what leaves the earlier candidate in
// place.
bool better_score(const fit_score& a, const fit_score& b) {
  if (a.correct != b.correct) return a.correct > b.correct;
  return a.mean_log_posterior > b.mean_log_posterior;
}

outcome_table::outcome_table(const stringdist& dictionary, std::vector<stroke_record> strokes,
                             bool y_down, int threads)
    : index_(make_decoder_index(dictionary)), strokes_(std::move(strokes)), y_down_(y_down), threads_(threads) {
  angles_at(2);  // fails here, not on a worker thread, for points without length
}

bool outcome_table::has_points() const {
  return std::any_of(strokes_.begin(), strokes_.end(),
                     [](const stroke_record& r) { return !r.shape.points.empty(); });
}

// Compares exact doubles: a setting reached again by other arithmetic may differ in the last bit
// and is then decoded anew.
outcome_table::key outcome_table::key_of(const candidate& c) {
  return {c.settings.sigma, c.settings.advance_root, c.settings.advance, c.resample};
}

// Must not be called from a worker, as it may insert into angles_ without a lock; evaluate calls
// it before its run starts. evaluate also keeps pointers to the results, so inserting one K must
// not move the others.
const std::vector<std::vector<double>>& outcome_table::angles_at(int resample) {
  auto [at, added] = angles_.try_emplace(resample);
  if (added) {
    for (const stroke_record& r : strokes_)
      at->second.push_back(decoding_angles(r.shape, {resample, y_down_}));
  }
  return at->second;
}

void outcome_table::evaluate(std::span<const candidate> candidates) {
  std::vector<candidate> missing;
  for (const candidate& c : candidates) {
    const bool known = outcomes_.contains(key_of(c)) ||
                       std::any_of(missing.begin(), missing.end(),
                                   [&](const candidate& m) { return key_of(m) == key_of(c); });
    if (!known) missing.push_back(c);
  }
  const std::size_t n = strokes_.size();
  if (missing.empty()) return;

  for (const candidate& c : missing) {
    const std::string error = settings_error(c.settings);
    if (!error.empty()) throw std::invalid_argument(error);
  }
  // One index for all; each candidate's decoder is made by the first of its
  // strokes to run and dropped after the last, so only the candidates in
  // flight hold tables.
  struct candidate_decoder {
    std::once_flag made;
    std::unique_ptr<decoder> dec;
    std::atomic<std::size_t> strokes_left;
  };
  // Neither once_flag nor atomic can be moved, hence a fixed array of slots and not a vector.
  const auto decoders = std::make_unique<candidate_decoder[]>(missing.size());
  std::vector<const std::vector<std::vector<double>>*> angles;
  for (std::size_t c = 0; c < missing.size(); ++c) {
    decoders[c].strokes_left = n;
    angles.push_back(&angles_at(missing[c].resample));
  }
  std::vector<std::vector<stroke_outcome>> results(missing.size(), std::vector<stroke_outcome>(n));
  ordered_run<stroke_outcome> run;
  run.count = missing.size() * n;
  run.threads = threads_;
  run.task = [&](std::size_t i) {
    // With n = 5, task 12 is stroke 2 of candidate 2.
    const std::size_t c = i / n, s = i % n;
    candidate_decoder& slot = decoders[c];
    std::call_once(slot.made, [&] { slot.dec = std::make_unique<decoder>(index_, missing[c].settings); });
    stroke_outcome outcome = outcome_of(*slot.dec, (*angles[c])[s], strokes_[s].word);
    // The decode above is finished before the count drops, so whoever reaches 0 is the last user
    // and can free the tables.
    if (--slot.strokes_left == 0) slot.dec.reset();
    return outcome;
  };
  run.deliver = [&](std::size_t i, stroke_outcome&& o) { results[i / n][i % n] = o; };
  const std::size_t before = decoded_;
  run.progress = [&](std::size_t done) {
    if (on_progress) on_progress(before + done);
  };
  run_in_order(run);
  decoded_ += run.count;
  // Stored only after the whole run, so a run that throws leaves no partial outcomes behind.
  for (std::size_t c = 0; c < missing.size(); ++c)
    outcomes_.emplace(key_of(missing[c]), std::move(results[c]));
}

const std::vector<stroke_outcome>& outcome_table::outcomes(const candidate& c) {
  auto at = outcomes_.find(key_of(c));
  if (at != outcomes_.end()) return at->second;
  evaluate(std::span(&c, 1));
  return outcomes_.at(key_of(c));
}

fit_score score_of(const std::vector<stroke_outcome>& outcomes,
                   std::span<const std::size_t> subset) {
  fit_score s;
  double log_sum = 0.0;
  for (std::size_t i : subset) {
    ++s.strokes;
    s.correct += outcomes[i].correct ? 1 : 0;
    log_sum += std::log(std::max(outcomes[i].truth_probability, kPosteriorFloor));
  }
  s.mean_log_posterior = s.strokes > 0 ? log_sum / s.strokes : 0.0;
  return s;
}

candidate search_settings(outcome_table& table, const search_space& space,
                          std::span<const std::size_t> subset) {
  const std::vector<candidate> grid = grid_of(space);
  if (grid.empty()) throw std::invalid_argument("the search grid is empty");
  candidate best = best_of(table, grid.front(), grid, subset);
  const std::vector<coordinate> coordinates = refined_coordinates(space);
  double scale = 1.0;
  for (int pass = 0; pass < space.passes; ++pass, scale /= 2) {
    for (const coordinate& k : coordinates) {
      const double step = k.first_step * scale;
      // Both moves start from the same candidate, and the winner is where the next coordinate
      // starts. Steps halve per pass: 0.4, 0.2, 0.1.
      best = best_of(table, best, {moved(best, k, step), moved(best, k, -step)}, subset);
    }
    best = best_of(table, best, resample_neighbours(best, space.resample), subset);
  }
  return best;
}

std::size_t planned_decodes(const search_space& space, int folds, std::size_t strokes) {
  // For example, 12 grid points, 3 coordinates, 5 folds and 2 passes give 12 + 6 * 8 * 2 + 1 = 109
  // decodes per stroke.
  const std::size_t per_pass = 2 * refined_coordinates(space).size() + 2;
  const std::size_t searches = static_cast<std::size_t>(folds) + 1;
  // The grid once for all searches, the standard settings, and the
  // refinement of every search as if none of its steps had been taken before.
  return (grid_of(space).size() + searches * per_pass * space.passes + 1) * strokes;
}

fit_result fit_settings(outcome_table& table, const search_space& space, int folds,
                        const candidate& standard) {
  const std::size_t n = table.size();
  if (folds < 2 || static_cast<std::size_t>(folds) > n)
    throw std::invalid_argument("the number of folds must lie between 2 and the number of strokes");
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;

  fit_result result;
  result.held_out_outcomes.resize(n);
  for (int f = 0; f < folds; ++f) {
    std::vector<std::size_t> training, held;
    // Interleaved: 7 strokes in 3 folds put 0, 3 and 6 into fold 0.
    for (std::size_t i : all) (static_cast<int>(i % folds) == f ? held : training).push_back(i);
    // The search scores the training indices alone, though the table holds outcomes for all
    // strokes, from which the held ones are read next.
    const std::vector<stroke_outcome>& scored = table.outcomes(search_settings(table, space, training));
    for (std::size_t i : held) result.held_out_outcomes[i] = scored[i];
  }
  result.held_out = score_of(result.held_out_outcomes, all);
  // Chosen with all strokes, so `training` measures settings on the strokes that picked them;
  // `held_out` does not.
  result.chosen = search_settings(table, space, all);
  result.training = score_of(table.outcomes(result.chosen), all);
  result.standard = score_of(table.outcomes(standard), all);
  return result;
}

}  // namespace vantrel::tool
