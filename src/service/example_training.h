// Training on the examples a service keeps: from the model it serves (a
// warm start, pulled towards that model), cross-validated, with the
// figures that say whether the new model reads held-out examples better.
#ifndef VANTREL_SERVICE_EXAMPLE_TRAINING_H
#define VANTREL_SERVICE_EXAMPLE_TRAINING_H

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/vantrel.h"

namespace vantrel::service {

struct example_training_settings {
  int threads = 1;
  int folds = 5;
  int iterations = 150;  // most discriminative iterations; cross-validation stops earlier
  // Weight of the squared distance from the model served: with 20 examples
  // a word it keeps what that model knew.
  double penalty = 1e-2;
  // Called after each step with the share done, in [0, 1), and the step.
  std::function<void(double, const std::string&)> on_progress;
};

struct example_training_outcome {
  tool::model_file model;        // trained on every example
  nlohmann::ordered_json report;  // {"examples": n, "before": {...}, "after": {...}, "better": true, ...}
  bool better = false;            // after reads the held-out examples better than before
};

// Trains from `served` on `examples`, every one labelled with a word of
// `dictionary`. "before" is the model served on each fold's examples (for
// the standard model, its form with two sub-states a letter and turning
// densities, which training starts from); "after" the trained model, each
// fold's examples read with the stopping point the other folds chose.
example_training_outcome train_on_examples(const stringdist& dictionary, const tool::model_file& served,
                                           const std::vector<tool::stroke_record>& examples,
                                           const example_training_settings& settings);

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_EXAMPLE_TRAINING_H
