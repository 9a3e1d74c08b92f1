/*
 * Turns a fitted model into JSON text and back, and settles which settings a run uses. Reading
 * goes from the file text through parse_model to read_model_json, whose readers check presence,
 * type and range field by field and throw input_error with the dotted path of the field at fault.
 * Writing builds the same tree in model_json and hands the text to write_output_file. The key
 * names must therefore agree between the readers and the writers. The dictionary checksum stored
 * in a model lets later runs warn when their dictionary is a different one.
 */
#include "vantrel/toolkit/model_file.h"

#include "vantrel/model_settings.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <set>

#include "vantrel/state_model.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/input_text.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/input_error.h"

namespace vantrel::tool {

namespace {

using json = nlohmann::ordered_json;


// The set both sorts and removes repeats, so whatever is computed from it depends neither on the
// order of the dictionary nor on its weights.
std::set<std::string> word_set(const stringdist& dictionary) {
  return {dictionary.strings, dictionary.strings + dictionary.count};
}

// The result refers into `object`, which has to outlive it. `path` is only the prefix for the
// message and brings its own trailing dot, such as "fit.".
const json& member(const json& object, const char* key, const std::string& path) {
  // The const operator[] below may not be asked for an absent key, so this test must come first. A
  // value that is no object at all is reported as lacking the key.
  if (!object.is_object() || !object.contains(key))
    throw input_error("\"" + path + key + "\" is missing");
  return object[key];
}

// The upper bound is inclusive; `low_open` decides whether `low` itself is refused. With low 0 and
// high 1, a value of 0 passes as an accuracy but not as a setting.
double number_in(const json& object, const char* key, const std::string& path, double low,
                 double high, bool low_open) {
  const json& value = member(object, key, path);
  // A value that is not a number becomes NAN, which fails each comparison. The negated tests below
  // then refuse it with the same message as a number out of range; written as x < low they would
  // let it through.
  const double x = value.is_number() ? value.get<double>() : NAN;
  if (!(low_open ? x > low : x >= low) || !(x <= high)) {
    char range[64];
    // For low 0 and high 100 with an open lower end this gives "(0, 100]".
    std::snprintf(range, sizeof range, "%c%g, %g]", low_open ? '(' : '[', low, high);
    throw input_error("\"" + path + key + "\" must be a number in " + range);
  }
  return x;
}

// Settings lie above their lower limit, not on it: a sigma of 0 is refused where the range starts
// at 0.
double setting_in(const json& settings, const char* key, const setting_range& range) {
  return number_in(settings, key, "settings.", range.low, range.high, true);
}

// Accepts only numbers stored as integers, so 32.5 is refused rather than cut to 32.
int integer_in(const json& object, const char* key, const std::string& path, int low, int high) {
  const json& value = member(object, key, path);
  // The limits are compared as long long, before the value is narrowed to int, so a number too
  // large for int is refused instead of wrapping into the range.
  if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
    throw input_error("\"" + path + key + "\" must be a whole number from " +
                      std::to_string(low) + " to " + std::to_string(high));
  return value.get<int>();
}

// Each key must be present, even suggested_reject, which may be null. Cross-validation figures
// need at least 2 folds, and the mean log posterior cannot be above 0.
fit_figures read_figures(const json& fit) {
  const std::string p = "fit.";
  fit_figures f;
  f.strokes = integer_in(fit, "strokes", p, 1, 1000000000);
  f.folds = integer_in(fit, "folds", p, 2, 1000000000);
  f.accuracy = number_in(fit, "accuracy", p, 0, 1, false);
  f.mean_log_posterior = number_in(fit, "mean_log_posterior", p, -1e6, 0, false);
  f.held_out_accuracy = number_in(fit, "held_out_accuracy", p, 0, 1, false);
  f.default_accuracy = number_in(fit, "default_accuracy", p, 0, 1, false);
  f.target_accuracy = number_in(fit, "target_accuracy", p, 0, 1, false);
  // Null leaves the optional empty, which is how the writer stores a fit without a suggested
  // threshold. A missing key is still an error.
  if (!member(fit, "suggested_reject", p).is_null())
    f.suggested_reject = number_in(fit, "suggested_reject", p, 0, 1, false);
  return f;
}

// Unlike the fit figures, nothing here may be null. Zero iterations are allowed, zero strokes are
// not.
train_figures read_train_figures(const json& train) {
  const std::string p = "train.";
  train_figures f;
  f.strokes = integer_in(train, "strokes", p, 1, 1000000000);
  f.folds = integer_in(train, "folds", p, 2, 1000000000);
  f.substates = integer_in(train, "substates", p, 1, kMaxSubstates);
  f.iterations = integer_in(train, "iterations", p, 0, 1000000000);
  f.accuracy = number_in(train, "accuracy", p, 0, 1, false);
  f.held_out_accuracy = number_in(train, "held_out_accuracy", p, 0, 1, false);
  f.held_out_mean_log_posterior = number_in(train, "held_out_mean_log_posterior", p, -1e6, 0, false);
  f.global_held_out_accuracy = number_in(train, "global_held_out_accuracy", p, 0, 1, false);
  return f;
}

// Checks little more than that the value is a number. A chord sigma of -1 gets through here and is
// refused later by state_model_error, which sees the whole model.
double any_number(const json& object, const char* key, const std::string& path) {
  return number_in(object, key, path, -1e300, 1e300, false);
}

// `path` names the state down to its dot, such as "states.directions.U[1].", so that a message can
// point at one field of one state.
state_params read_state(const json& state, const std::string& path) {
  state_params p;
  p.mean_offset = any_number(state, "mean_offset", path);
  p.sigma = any_number(state, "sigma", path);
  p.log_level = any_number(state, "log_level", path);
  p.turn_mean = any_number(state, "turn_mean", path);
  p.turn_sigma = any_number(state, "turn_sigma", path);
  p.advance = any_number(state, "advance", path);
  // Optional: files of models without chord densities lack them.
  if (state.contains("chord_sigma")) {
    // Once chord_sigma is there, chord_offset is required too; neither is accepted half given.
    p.chord_offset = any_number(state, "chord_offset", path);
    p.chord_sigma = any_number(state, "chord_sigma", path);
  }
  return p;
}

// The counterpart of read_state: the names here must be the ones it asks for.
json state_json(const state_params& p) {
  json state = {{"mean_offset", p.mean_offset}, {"sigma", p.sigma},           {"log_level", p.log_level},
                {"turn_mean", p.turn_mean},     {"turn_sigma", p.turn_sigma}, {"advance", p.advance}};
  // A chord sigma of 0 means no chord density. Both keys are then left out, and reading such a
  // state back leaves both fields at their defaults.
  if (p.chord_sigma > 0) {
    state["chord_offset"] = p.chord_offset;
    state["chord_sigma"] = p.chord_sigma;
  }
  return state;
}

// The learned model; its limits are the decoder's, checked in one place.
std::shared_ptr<const state_model> read_states(const json& states) {
  const std::string p = "states.";
  state_model m;
  // Read before the directions, because the length of each list is checked against it.
  m.substates = integer_in(states, "substates", p, 1, kMaxSubstates);
  m.wildcard_advance = any_number(states, "wildcard_advance", p);
  const json& directions = member(states, "directions", p);
  // The lists are appended one direction after another, so sub-state k of direction d ends up at
  // index d * substates + k. With 2 sub-states, index 5 is sub-state 1 of the third direction.
  for (int d = 0; d < kNumDirections; ++d) {
    const std::string letter(1, kDirections[d]);
    const json& row = member(directions, letter.c_str(), p + "directions.");
    const std::string at = p + "directions." + letter;
    // The count has to match exactly. A shorter or longer list would shift the states of the
    // directions after it.
    if (!row.is_array() || row.size() != static_cast<std::size_t>(m.substates))
      throw input_error("\"" + at + "\" must be a list of " + std::to_string(m.substates) + " states");
    for (int k = 0; k < m.substates; ++k)
      m.directions.push_back(read_state(row[k], at + "[" + std::to_string(k) + "]."));
  }
  m.start = read_state(member(states, "start", p), p + "start.");
  m.end = read_state(member(states, "end", p), p + "end.");
  // Optional as a whole, but once present it needs one state for each direction. Without it the
  // vector stays empty, which is what the writer tests for.
  if (states.contains("word_starts")) {
    const json& starts = states["word_starts"];
    for (int d = 0; d < kNumDirections; ++d) {
      const std::string letter(1, kDirections[d]);
      const std::string at = p + "word_starts.";
      m.word_starts.push_back(read_state(member(starts, letter.c_str(), at), at + letter + "."));
    }
  }
  // Runs last, as it needs the complete model. It reports an empty string when there is nothing to
  // object to.
  const std::string error = state_model_error(m);
  if (!error.empty()) throw input_error("\"states\": " + error);
  return std::make_shared<const state_model>(std::move(m));
}

// Splits the flat list of states back into one array per direction letter, the shape that
// read_states takes apart.
json states_json(const state_model& m) {
  json directions = json::object();
  for (int d = 0; d < kNumDirections; ++d) {
    json row = json::array();
    for (int k = 0; k < m.substates; ++k) row.push_back(state_json(m.direction(d, k)));
    directions[std::string(1, kDirections[d])] = row;
  }
  json out = {{"substates", m.substates},
              {"wildcard_advance", m.wildcard_advance},
              {"directions", directions},
              {"start", state_json(m.start)},
              {"end", state_json(m.end)}};
  if (!m.word_starts.empty()) {
    json starts = json::object();
    for (int d = 0; d < kNumDirections; ++d) starts[std::string(1, kDirections[d])] = state_json(m.word_starts[d]);
    out["word_starts"] = starts;
  }
  return out;
}

// The oldest format that holds the model: word-start states came with
// format 3; a model without them stays format 2, which builds before it read.
int format_version(const model_file& model) {
  constexpr int kWithoutWordStarts = 2;
  constexpr int kWithWordStarts = 3;
  // Stops the build if the writer could produce a format number that read_model_json would refuse.
  static_assert(kWithWordStarts <= kModelFormatVersion);
  return model.settings.states && !model.settings.states->word_starts.empty() ? kWithWordStarts : kWithoutWordStarts;
}

model_file read_model_json(const json& root) {
  if (!root.is_object()) throw input_error("expected a JSON object");
  // The range here is wide on purpose: a file of format 4 passes it and gets the message below,
  // which names the formats that can be read.
  const int version = integer_in(root, "vantrel_model", "", 0, 1000000);
  if (version < 1 || version > kModelFormatVersion)
    throw input_error("\"vantrel_model\" must be 1 to " + std::to_string(kModelFormatVersion) +
                      ", the formats this version reads");
  model_file m;
  const json& settings = member(root, "settings", "");
  m.settings.sigma = setting_in(settings, "sigma", kSigmaRange);
  m.settings.advance_root = setting_in(settings, "advance_root", kAdvanceRange);
  m.settings.advance = setting_in(settings, "advance", kAdvanceRange);
  m.resample = integer_in(settings, "resample", "settings.", kResampleRange.low, kResampleRange.high);
  const json& dictionary = member(root, "dictionary", "");
  m.dictionary_words = integer_in(dictionary, "words", "dictionary.", 1, 1000000000);
  const json& checksum = member(dictionary, "checksum", "dictionary.");
  if (!checksum.is_string()) throw input_error("\"dictionary.checksum\" must be a string");
  m.dictionary_checksum = checksum.get<std::string>();
  // The fit figures are optional in each format. Without them the optional stays empty.
  if (root.contains("fit")) m.figures = read_figures(root["fit"]);
  // In a file of format 1 the keys "states" and "train" are passed over, not refused.
  if (version >= 2 && root.contains("states")) m.settings.states = read_states(root["states"]);
  if (version >= 2 && root.contains("train")) m.training = read_train_figures(root["train"]);
  return m;
}

}  // namespace

// FNV-1a over 64 bits: each byte is first xored in, then multiplied, and the unsigned product
// wraps. Stored models carry the result, so a change to the bytes fed in or to the text form makes
// them all look fitted on another dictionary.
std::string dictionary_checksum(const stringdist& dictionary) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  };
  for (const std::string& word : word_set(dictionary)) {
    for (char c : word) add(static_cast<unsigned char>(c));
    // The newline ends each word. Without it the words D, RU and the words DR, U would both feed
    // in DRU and share a checksum.
    add('\n');
  }
  char text[32];
  // Padded to 16 digits, so that the text has one fixed form and can be compared as a string.
  std::snprintf(text, sizeof text, "fnv1a64:%016" PRIx64, hash);
  return text;
}

int distinct_words(const stringdist& dictionary) {
  return static_cast<int>(word_set(dictionary).size());
}

// An empty fitted checksum means that nothing is known about the dictionary and gives no warning.
// model_dictionary_warning, by contrast, does warn then.
std::string other_dictionary_warning(const stringdist& dictionary, const std::string& dictionary_name,
                                     const std::string& model_name, const std::string& fitted_checksum) {
  if (fitted_checksum.empty() || fitted_checksum == dictionary_checksum(dictionary)) return {};
  return "warning: " + model_name + " was fitted on another dictionary than " + dictionary_name;
}

// Compares the checksum first and the word count only when that agrees. An empty result means that
// both match.
std::string model_dictionary_warning(const stringdist& dictionary, const std::string& dictionary_name,
                                     const std::string& model_name, const model_file& model) {
  if (model.dictionary_checksum != dictionary_checksum(dictionary))
    return "warning: " + model_name + " was fitted on another dictionary than " + dictionary_name;
  const int words = distinct_words(dictionary);
  if (model.dictionary_words != words)
    return "warning: " + model_name + " was fitted on a dictionary of " +
           std::to_string(model.dictionary_words) + " words, " + dictionary_name + " has " +
           std::to_string(words);
  return {};
}

// Takes each setting from the first source that has it: the given ones, then the model, then the
// defaults of run_settings.
run_settings combine_settings(const given_settings& given, const std::optional<model_file>& model) {
  run_settings out;
  if (model) {
    // Copies the settings as a whole, so learned states stay in use even when single values are
    // overridden below.
    out.model = model->settings;
    out.resample = model->resample;
  }
  out.model.sigma = given.sigma.value_or(out.model.sigma);
  out.model.advance_root = given.advance_root.value_or(out.model.advance_root);
  out.model.advance = given.advance.value_or(out.model.advance);
  out.resample = given.resample.value_or(out.resample);
  return out;
}

// The ordered JSON type keeps the keys in the order they are added here. Parts the model lacks are
// left out altogether, and the reader takes their absence as an empty optional.
nlohmann::ordered_json model_json(const model_file& model) {
  json out = {
      {"vantrel_model", format_version(model)},
      {"settings",
       {{"sigma", model.settings.sigma},
        {"advance_root", model.settings.advance_root},
        {"advance", model.settings.advance},
        {"resample", model.resample}}},
      {"dictionary", {{"words", model.dictionary_words}, {"checksum", model.dictionary_checksum}}}};
  if (model.figures) {
    const fit_figures& f = *model.figures;
    // An absent threshold is written as null instead of being dropped, because read_figures
    // insists on the key.
    out["fit"] = {{"strokes", f.strokes},
                  {"folds", f.folds},
                  {"accuracy", f.accuracy},
                  {"mean_log_posterior", f.mean_log_posterior},
                  {"held_out_accuracy", f.held_out_accuracy},
                  {"default_accuracy", f.default_accuracy},
                  {"target_accuracy", f.target_accuracy},
                  {"suggested_reject", f.suggested_reject ? json(*f.suggested_reject) : json()}};
  }
  if (model.settings.states) out["states"] = states_json(*model.settings.states);
  if (model.training) {
    const train_figures& f = *model.training;
    out["train"] = {{"strokes", f.strokes},
                    {"folds", f.folds},
                    {"substates", f.substates},
                    {"iterations", f.iterations},
                    {"accuracy", f.accuracy},
                    {"held_out_accuracy", f.held_out_accuracy},
                    {"held_out_mean_log_posterior", f.held_out_mean_log_posterior},
                    {"global_held_out_accuracy", f.global_held_out_accuracy}};
  }
  return out;
}

// `where` is the name put in front of each message. The two stages are caught separately, so that
// broken JSON is called "not a model file", while sound JSON with a bad field gets only that
// field's message.
model_file parse_model(std::string_view text, const std::string& where) {
  json root;
  try {
    root = parse_json(text);
  } catch (const input_error& e) {
    throw input_error(where + ": not a model file: " + e.what());
  }
  try {
    return read_model_json(root);
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
}

model_file read_model(const std::string& path) {
  return parse_model(read_input(path), display_name(path));
}

void check_model_writable(const std::string& path) { check_output_writable(path); }

// The path "-" sends the model to standard output, as write_output_file does for any text.
void write_model(const std::string& path, const model_file& model) {
  write_output_file(path, model_json(model).dump(2) + "\n");
}

}  // namespace vantrel::tool
