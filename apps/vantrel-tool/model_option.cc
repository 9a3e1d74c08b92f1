/*
 * Declares --model and, after parsing, copies the file's values into those settings whose own
 * options were not used.
 */
#include "model_option.h"

#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

// An option the command never declared comes back as null and counts as not given, so the file's
// value is taken.
bool given(const CLI::App& command, const std::string& name) {
  const CLI::Option* option = command.get_option_no_throw(name);
  return option != nullptr && option->count() > 0;
}

}  // namespace

void add_model_option(CLI::App& command, common_options& common) {
  command.add_option("--model", common.model_path,
                     "model file written by fit; explicit settings override it");
}

void apply_model_file(const CLI::App& command, common_options& common) {
  if (common.model_path.empty()) return;
  const model_file model = read_model(common.model_path);
  if (!given(command, "--sigma")) common.model.sigma = model.settings.sigma;
  if (!given(command, "--advance-root")) common.model.advance_root = model.settings.advance_root;
  if (!given(command, "--advance")) common.model.advance = model.settings.advance;
  if (!given(command, "--resample")) common.shape.resample = model.resample;
  // Copied whatever options were given, unlike the four settings above.
  common.model.states = model.settings.states;  // a learned model takes the three settings' place
  common.fitted_dictionary = model.dictionary_checksum;
}

}  // namespace vantrel::tool
