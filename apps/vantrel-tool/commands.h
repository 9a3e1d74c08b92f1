// The subcommands of vantrel-tool, separate from their command line so that
// each reads like a short recipe.
#ifndef VANTREL_TOOL_COMMANDS_H
#define VANTREL_TOOL_COMMANDS_H

#include <optional>
#include <string>

#include "vantrel/toolkit/result_format.h"
#include "vantrel/toolkit/stroke.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/decoder.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {

// What every subcommand needs: the dictionary, the model and the geometry.
struct common_options {
  std::string dictionary;
  model_settings model;
  shape_options shape;
  std::string model_path;         // --model FILE; empty for none
  std::string fitted_dictionary;  // checksum of the dictionary that model was fitted on
};

struct decode_options_cli {
  common_options common;
  std::string stroke;  // path, "-" for stdin
  input_format input = input_format::automatic;
  output_format format = output_format::text;
  int top = 0;
  std::optional<double> reject;  // best-word probability below which a stroke is rejected
};

struct batch_options {
  common_options common;
  std::string strokes;  // JSON Lines path, "-" for stdin
  int threads = 1;
  int top = 0;
  std::optional<double> reject;
};

struct eval_options {
  common_options common;
  std::string labelled;  // JSON Lines with "word", "-" for stdin
  int threads = 1;
  int top = 5;
  std::string csv;  // confusion matrix file; empty for none
  std::optional<double> reject;
};

struct render_options {
  common_options common;
  std::string stroke;
  input_format input = input_format::automatic;
  std::string output;  // SVG path, "-" for stdout
};

// Each returns the exit status; input errors that end the whole command
// are thrown as vantrel::input_error, per-line errors go to stderr.
int run_decode(const decode_options_cli& options);
int run_batch(const batch_options& options);
int run_eval(const eval_options& options);
int run_render(const render_options& options);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_COMMANDS_H
