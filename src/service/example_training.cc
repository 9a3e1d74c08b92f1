#include "example_training.h"

#include <algorithm>

#include "vantrel/toolkit/state_training.h"

namespace vantrel::service {
namespace {

using json = nlohmann::ordered_json;

// The standard model read as learned states: two sub-states a letter and
// wide turning densities, which say little until trained. With 20
// examples a word, chord densities and word-start states read held-out
// strokes worse (bench/README.md, "Learning in the service").
state_model warm_start(const tool::model_file& served) {
  if (served.settings.states) return *served.settings.states;
  const model_settings& s = served.settings;
  return tool::initial_state_model(2, s.sigma, s.advance_root, s.advance, {.turn = true});
}

json score_json(const tool::training_score& s) {
  return {{"accuracy", s.accuracy()},
          {"correct", s.correct},
          {"strokes", s.strokes},
          {"mean_log_posterior", s.mean_log_posterior}};
}

bool reads_better(const tool::training_score& a, const tool::training_score& b) {
  return a.correct != b.correct ? a.correct > b.correct : a.mean_log_posterior > b.mean_log_posterior;
}

}  // namespace

example_training_outcome train_on_examples(const stringdist& dictionary, const tool::model_file& served,
                                           const std::vector<tool::stroke_record>& examples,
                                           const example_training_settings& settings) {
  tool::train_plan plan;
  plan.folds = settings.folds;
  plan.start = warm_start(served);
  plan.substates = {plan.start->substates};
  plan.global = tool::candidate{served.settings, served.resample};
  plan.global->settings.states = nullptr;
  plan.options.em_iterations = 0;  // EM would move every state at once, with nothing to hold it
  // The served model already reads the words without examples; stand-ins
  // drawn from the global settings would pull it back from what it learned.
  plan.stand_ins = 0;
  plan.options.turn = !plan.start->directions.empty() && plan.start->directions.front().turn_sigma > 0;
  plan.options.penalty = settings.penalty;
  plan.options.threads = settings.threads;
  plan.options.max_iterations = settings.iterations;
  std::vector<int> checkpoints;
  for (int it : plan.options.checkpoints)
    if (it < settings.iterations) checkpoints.push_back(it);
  checkpoints.push_back(settings.iterations);
  plan.options.checkpoints = checkpoints;
  if (settings.on_progress)
    plan.options.on_progress = [&settings](const std::string& step, double fraction) {
      settings.on_progress(std::min(0.99, fraction), step);
    };
  const tool::train_result result = tool::train_state_model(dictionary, examples, plan);

  example_training_outcome out;
  out.model = tool::trained_model_file(result, dictionary, settings.folds);
  // Better on the held-out examples, and no worse on the words each fold left out.
  out.better = result.generalises && reads_better(result.chosen_elsewhere, result.before.score);
  out.report = {{"examples", static_cast<int>(examples.size())},
                {"folds", settings.folds},
                {"substates", result.substates},
                {"iterations", result.iterations},
                {"before", score_json(result.before.score)},
                {"after", score_json(result.chosen_elsewhere)},
                {"words_left_out", {{"before", score_json(result.before.unseen)}, {"after", score_json(result.after.unseen)}}},
                {"generalises", result.generalises},
                {"training", score_json(result.training)},
                {"better", out.better}};
  return out;
}

}  // namespace vantrel::service
