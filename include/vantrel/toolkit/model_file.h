// The model file that `fit -o` and `train -o` write and `--model` reads:
//
//   {"vantrel_model": 2,
//    "settings": {"sigma": 0.42, "advance_root": 0.61, "advance": 0.13, "resample": 32},
//    "dictionary": {"words": 10, "checksum": "fnv1a64:1f2e3d4c5b6a7980"},
//    "fit": {"strokes": 400, "folds": 5, "accuracy": 0.97, ...},
//    "states": {"substates": 3, "wildcard_advance": 0.13,
//               "directions": {"R": [{"mean_offset": 0.02, "sigma": 0.3, "log_level": 0.1,
//                                     "turn_mean": 0, "turn_sigma": 0.4, "advance": 0.4}, ...], ...},
//               "start": {...}, "end": {...}},
//    "train": {"strokes": 3000, "folds": 5, "substates": 3, "iterations": 100, ...}}
//
// "fit" holds the figures the settings were chosen by, "states" a learned
// model (which then takes the settings' place in decoding) and "train" the
// figures it was chosen by; each may be absent. Format 1 (settings only) is
// still read.
#ifndef VANTREL_TOOL_MODEL_FILE_H
#define VANTREL_TOOL_MODEL_FILE_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/decoder.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// The newest version of the model-file format, which this build reads and
// writes (3: word-start states; 2: learned states; 1: global settings).
inline constexpr int kModelFormatVersion = 3;

struct fit_figures {
  int strokes = 0;
  int folds = 0;
  double accuracy = 0.0;            // top-1 on all strokes, chosen settings
  double mean_log_posterior = 0.0;  // of the true word, the tie-breaker
  double held_out_accuracy = 0.0;   // k-fold, settings fitted without the fold
  double default_accuracy = 0.0;    // the standard model on the same strokes
  double target_accuracy = 0.0;
  std::optional<double> suggested_reject;  // none when no threshold reaches the target
  bool operator==(const fit_figures&) const = default;
};

struct train_figures {
  int strokes = 0;
  int folds = 0;
  int substates = 0;
  int iterations = 0;                  // discriminative, chosen by cross-validation
  double accuracy = 0.0;               // top-1 on all strokes, trained on all
  double held_out_accuracy = 0.0;      // k-fold
  double held_out_mean_log_posterior = 0.0;
  double global_held_out_accuracy = 0.0;  // k-fold, the fitted global settings alone
  bool operator==(const train_figures&) const = default;
};

struct model_file {
  model_settings settings;  // settings.states: the learned model, if any
  int resample = 48;
  int dictionary_words = 0;
  std::string dictionary_checksum;
  std::optional<fit_figures> figures;
  std::optional<train_figures> training;
};

// FNV-1a (64 bits) over the distinct words, sorted byte-wise, each followed
// by "\n"; the weights are left out, so reweighting a dictionary keeps its
// models. Written as "fnv1a64:" and 16 hexadecimal digits.
std::string dictionary_checksum(const stringdist& dictionary);

// The number of distinct words.
int distinct_words(const stringdist& dictionary);

// "warning: MODEL was fitted on another dictionary than DICT" when the
// checksums differ; empty when they agree or no model was given.
std::string other_dictionary_warning(const stringdist& dictionary, const std::string& dictionary_name,
                                     const std::string& model_name, const std::string& fitted_checksum);

// The warning for using `model` with `dictionary`: "warning: MODEL was
// fitted on another dictionary than DICT" when the checksums differ (a
// model without a checksum included), or one naming both word counts when
// only those differ; empty when both agree.
std::string model_dictionary_warning(const stringdist& dictionary, const std::string& dictionary_name,
                                     const std::string& model_name, const model_file& model);

// Settings a run was given explicitly, each one overriding the model file's.
struct given_settings {
  std::optional<double> sigma = std::nullopt;
  std::optional<double> advance_root = std::nullopt;
  std::optional<double> advance = std::nullopt;
  std::optional<int> resample = std::nullopt;
};

struct run_settings {
  model_settings model;
  int resample = 48;
};

// Each setting as given, else the model file's (when there is one), else
// the standard one.
run_settings combine_settings(const given_settings& given, const std::optional<model_file>& model);

nlohmann::ordered_json model_json(const model_file& model);

// Throws vantrel::input_error naming `where` and the field at fault.
model_file parse_model(std::string_view text, const std::string& where);

model_file read_model(const std::string& path);

// Fails at once, before a long search, when `path` cannot be written;
// creates nothing.
void check_model_writable(const std::string& path);

// Writes the model to `path` ("-" for standard output) whole or not at all:
// an old file there stays untouched when the write fails.
void write_model(const std::string& path, const model_file& model);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_MODEL_FILE_H
