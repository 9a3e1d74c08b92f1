// Fitting the model's settings to labelled strokes: a coarse grid over
// sigma, the two advance shares and the resampling count K, then a local
// refinement one coordinate at a time, maximising top-1 accuracy with ties
// broken by the mean log posterior of the true word; k-fold
// cross-validation of the whole search.
#ifndef VANTREL_TOOL_SETTINGS_SEARCH_H
#define VANTREL_TOOL_SETTINGS_SEARCH_H

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/decoder.h"
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

struct candidate {
  model_settings settings;
  int resample = 48;
};

struct stroke_outcome {
  bool correct = false;            // the best word is the labelled one
  double truth_probability = 0.0;  // the labelled word's probability
  double best_probability = 0.0;
};

struct fit_score {
  int strokes = 0;
  int correct = 0;
  double mean_log_posterior = 0.0;  // of the true word, floored at log(1e-12) per stroke
  double accuracy() const { return strokes > 0 ? double(correct) / strokes : 0.0; }
};

// More strokes right, or as many with a higher mean log posterior.
bool better_score(const fit_score& a, const fit_score& b);

// The outcome of every stroke under every candidate asked for so far,
// decoded in parallel over the strokes and kept, so that the searches of
// all folds share their work.
class outcome_table {
 public:
  // Indexes `dictionary` once, for every candidate. Throws input_error when
  // a stroke's points have no length.
  outcome_table(const stringdist& dictionary, std::vector<stroke_record> strokes, bool y_down,
                int threads);

  std::size_t size() const { return strokes_.size(); }
  bool has_points() const;

  // Decodes every stroke under each candidate not seen before.
  void evaluate(std::span<const candidate> candidates);
  const std::vector<stroke_outcome>& outcomes(const candidate& c);

  // Called with the running count of strokes decoded; those found again are
  // not counted, as they take no time.
  std::function<void(std::size_t)> on_progress;
  std::size_t decoded() const { return decoded_; }

 private:
  using key = std::tuple<double, double, double, int>;
  static key key_of(const candidate& c);
  const std::vector<std::vector<double>>& angles_at(int resample);

  std::shared_ptr<const decoder_index> index_;
  std::vector<stroke_record> strokes_;
  bool y_down_;
  int threads_;
  std::size_t decoded_ = 0;
  std::map<int, std::vector<std::vector<double>>> angles_;
  std::map<key, std::vector<stroke_outcome>> outcomes_;
};

fit_score score_of(const std::vector<stroke_outcome>& outcomes,
                   std::span<const std::size_t> subset);

struct search_space {
  std::vector<double> sigma{0.2, 0.3, 0.45, 0.7, 1.0, 1.5};
  std::vector<double> advance_root{0.2, 0.5, 0.8};
  std::vector<double> advance{0.03, 0.1, 0.3};
  std::vector<int> resample{16, 24, 32, 48, 64};  // ascending
  // The first refinement step of each coordinate, in log units for sigma and
  // log-odds for the shares; each pass halves them. 0 keeps one fixed.
  double sigma_step = 0.2;
  double advance_root_step = 0.7;
  double advance_step = 0.6;
  int passes = 4;
};

// The settings that score best on the strokes `subset` of the table.
candidate search_settings(outcome_table& table, const search_space& space,
                          std::span<const std::size_t> subset);

// The most strokes a fit with `folds` folds decodes, for a progress total:
// the grid is decoded once for all searches, and most refinement steps are
// found again, so a fit usually decodes fewer.
std::size_t planned_decodes(const search_space& space, int folds, std::size_t strokes);

struct fit_result {
  candidate chosen;    // searched on all strokes
  fit_score training;  // the chosen settings on all strokes
  fit_score standard;  // the standard settings on all strokes
  // Stroke i is scored in fold i % folds, with settings searched on the others.
  fit_score held_out;
  std::vector<stroke_outcome> held_out_outcomes;  // by stroke
};

// 2 <= folds <= table.size().
fit_result fit_settings(outcome_table& table, const search_space& space, int folds,
                        const candidate& standard);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_SETTINGS_SEARCH_H
