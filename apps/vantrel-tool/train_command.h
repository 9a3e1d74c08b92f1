// vantrel-tool train: learn a state model from labelled strokes.
#ifndef VANTREL_TOOL_TRAIN_COMMAND_H
#define VANTREL_TOOL_TRAIN_COMMAND_H

#include <CLI/CLI.hpp>
#include <string>

namespace vantrel::tool {

struct train_options {
  std::string dictionary;
  std::string labelled;  // JSON Lines with "word", "-" for stdin
  std::string output;    // model file to write; empty for none
  std::string model;     // a model file whose global settings to start from; empty: search them
  int substates = 0;     // 0: cross-validation chooses from 1 to 3
  int iterations = 150;  // as training_options::max_iterations  // most discriminative iterations
  int em_iterations = 3;  // as training_options::em_iterations
  bool turn = false;
  int folds = 5;
  int threads = 1;
  bool y_down = false;
};

// Declares the subcommand and its options on `app`.
CLI::App* add_train_command(CLI::App& app, train_options& options);

// Returns the exit status; errors that end the command are thrown as input_error.
int run_train(const train_options& options);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_TRAIN_COMMAND_H
