/*
 * Declares the options the decoding commands share and turns their parsed values into a decoder.
 * The constructor ties options to members, which CLI11 fills during the parse; a callback from
 * allow_characters then settles which positional argument was meant. After that, load() or
 * load_characters() merges the given settings with those of the model file. Both store the
 * combined resampling count in shape_, so the shape is complete only after one of them has run.
 * CLI11 keeps references to the members, so the object must not move before parsing ends.
 */
#include "decoding_setup.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "option_checks.h"
#include "vantrel/toolkit/checked_dictionary.h"
#include "vantrel/toolkit/number_text.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

// A setting option that is empty unless given, showing the standard value.
template <typename Number>
CLI::Option* add_setting(CLI::App& command, const std::string& name, std::optional<Number>& given,
                         Number standard, const std::string& description) {
  // The value goes through a function so that the optional stays empty until the option is given.
  // default_str is only help text. Typing --sigma with its standard value therefore still counts
  // as given, and overrides the model file.
  return command
      .add_option_function<Number>(
          name, [&given](Number value) { given = value; }, description)
      ->default_str(round_trip_text(standard));
}

}  // namespace

decoding_setup::decoding_setup(CLI::App& command) {
  // Serves only to show the standard values in the help; nothing from it is stored as a given
  // setting.
  const model_settings standard;
  dictionary_option_ = command.add_option("DICT", dictionary_, "dictionary file: a count, then word weight pairs")
                           ->required();
  add_setting(command, "--sigma", given_.sigma, standard.sigma,
              "standard deviation of the angle density")
      ->check(number_in(kSigmaRange));
  add_setting(command, "--advance-root", given_.advance_root, standard.advance_root,
              "share the root passes on per step")
      ->check(number_in(kAdvanceRange));
  add_setting(command, "--advance", given_.advance, standard.advance,
              "share other inner nodes pass on per step")
      ->check(number_in(kAdvanceRange));
  add_setting(command, "--resample", given_.resample, shape_options{}.resample,
              "resample pen points to K points equally spaced along the stroke")
      ->check(whole_number_in(kResampleRange));
  command.add_flag("--y-down", shape_.y_down, "pen points are screen coordinates (y down)");
  command.add_option("--model", model_path_,
                     "model file written by fit or train; explicit settings override it");
}

std::optional<model_file> decoding_setup::read_model_file() const {
  if (model_path_.empty()) return std::nullopt;
  return read_model(model_path_);
}

decoder decoding_setup::load() {
  const std::optional<model_file> model = read_model_file();
  const run_settings settings = combine_settings(given_, model);
  shape_.resample = settings.resample;
  const word_list dictionary = read_checked_dictionary(dictionary_, kDictionaryRole);
  if (model) {
    const std::string warning =
        model_dictionary_warning(dictionary.get(), dictionary_, display_name(model_path_), *model);
    // The warning does not stop the load; the model is used with this dictionary all the same.
    if (!warning.empty()) std::fprintf(stderr, "vantrel-tool: %s\n", warning.c_str());
  }
  return decoder(dictionary.get(), settings.model);
}

void decoding_setup::allow_characters(CLI::App& command, CLI::Option* input, std::string& path) {
  // With --characters only one positional argument is expected, and CLI11 would refuse that if
  // both stayed required. The callback below takes over the check.
  dictionary_option_->required(false);
  if (input != nullptr) input->required(false);
  command.add_option("--characters", characters_,
                     "character table (NAME<tab>STROKE WORDS a line) in DICT's place: decode drawings of "
                     "several strokes");
  // The command keeps this callback, so both this object and the string behind `path` have to live
  // until parsing is done.
  command.parse_complete_callback([this, input, &path] {
    if (characters_.empty()) {
      // Without a table the usual rule is restored by hand: DICT first, then the input.
      if (dictionary_.empty()) throw CLI::RequiredError(dictionary_option_->get_name());
      if (input != nullptr && path.empty()) throw CLI::RequiredError(input->get_name());
      return;
    }
    if (input == nullptr) {
      if (!dictionary_.empty()) throw CLI::ValidationError("--characters takes the place of DICT: give one of them");
      return;
    }
    // A filled `path` means two positional arguments came with the table. For "--characters
    // table.txt dict.txt drawings.jsonl", dictionary_ is dict.txt and path is drawings.jsonl, and
    // the command is refused.
    if (!path.empty())
      throw CLI::ValidationError("--characters takes the place of DICT: give " + input->get_name() + " alone");
    if (dictionary_.empty()) throw CLI::RequiredError(input->get_name());
    // The single argument was parsed as DICT because DICT was added first. For "--characters
    // table.txt drawing.json", path becomes drawing.json and dictionary_ becomes empty, so
    // inputs() does not list the drawing as a dictionary.
    path = std::exchange(dictionary_, std::string());
  });
}

// A learned model reads any dictionary of direction-words, and the stroke
// words of a table are not one a model was fitted on: no warning.
character_decoder decoding_setup::load_characters() {
  const run_settings settings = combine_settings(given_, read_model_file());
  // The count has to be in shape_ before the next line, which hands the shape to the decoder.
  shape_.resample = settings.resample;
  return character_decoder(character_table::read(characters_), settings.model, shape_);
}

}  // namespace vantrel::tool
