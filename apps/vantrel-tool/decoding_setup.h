// What the decoding subcommands share: the dictionary, the model's
// settings, --model FILE and the stroke geometry; declared on a command
// once, and applied in one place after parsing.
#ifndef VANTREL_TOOL_DECODING_SETUP_H
#define VANTREL_TOOL_DECODING_SETUP_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/toolkit/character_decoder.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/stroke.h"

namespace vantrel::tool {

class decoding_setup {
 public:
  // Adds DICT, --sigma, --advance-root, --advance, --resample, --y-down and
  // --model to `command`.
  explicit decoding_setup(CLI::App& command);

  // After parsing: reads the model file (if given) and the dictionary, warns
  // on stderr when the model was fitted on another dictionary, and builds
  // the decoder with the combined settings. Throws input_error.
  decoder load();

  // Adds --characters FILE, a character table that takes DICT's place: the
  // command's first positional argument is then `input`, stored in `path`
  // (no positional argument when `input` is null).
  void allow_characters(CLI::App& command, CLI::Option* input, std::string& path);
  bool characters() const { return !characters_.empty(); }
  // load() for a character table: its stroke words are the dictionary.
  character_decoder load_characters();

  // The geometry, with the combined resampling count; valid after load().
  const shape_options& shape() const { return shape_; }
  // The files read, for refusing an output onto one of them.
  std::vector<std::string> inputs() const { return {dictionary_, model_path_, characters_}; }

 private:
  std::optional<model_file> read_model_file() const;

  std::string dictionary_;
  CLI::Option* dictionary_option_;
  std::string characters_;  // empty for none
  std::string model_path_;  // empty for none
  given_settings given_;
  shape_options shape_;
};

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_DECODING_SETUP_H
