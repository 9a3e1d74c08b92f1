/*
 * Tests the model file format, the dictionary checksum and warnings, and the merging of settings.
 * The builders stack up: fitted_model gives a plain model, learned_model adds states and training
 * figures, and a third adds word-start states. Round trips write these to a file and compare what
 * comes back. The refusal tests dump a good model to text, change one spot with `replaced` and
 * check the message, so their patterns depend on the builders' values and on the order of keys in
 * the dump.
 */
#include "vantrel/toolkit/model_file.h"
#include "vantrel/input_files.h"
#include "vantrel/state_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::tool {
namespace {

// A word list over string literals, as read_dictionary would hand it out.
struct word_list {
  std::vector<std::string> words;
  std::vector<double> weights;
  // Point into the strings of `words`, so `words` must not change once they are collected.
  std::vector<char*> pointers;
  word_list(std::vector<std::string> w, std::vector<double> p) : words(std::move(w)), weights(std::move(p)) {
    for (std::string& s : words) pointers.push_back(s.data());
  }
  // The result only borrows the arrays held here; the word_list has to outlive it.
  stringdist dist() { return {pointers.data(), weights.data(), static_cast<int>(words.size())}; }
};

// The words are given as RU, D but hashed as D, RU, which pins the sorting as well as the hash
// itself. A change here would make the checksums in stored models useless.
TEST(DictionaryChecksum, IsFnv1aOverTheSortedDistinctWords) {
  word_list dict({"RU", "D"}, {0.5, 0.5});
  // FNV-1a 64 of "D\nRU\n".
  EXPECT_EQ(dictionary_checksum(dict.dist()), "fnv1a64:2b74b8016a390770");
  EXPECT_EQ(distinct_words(dict.dist()), 2);
}

TEST(DictionaryChecksum, IgnoresOrderWeightsAndRepeatsButNotTheWords) {
  word_list base({"RU", "D", "UL"}, {0.5, 0.25, 0.25});
  const std::string sum = dictionary_checksum(base.dist());
  // The same three words in another order, with other weights and with RU twice.
  word_list same({"UL", "RU", "D", "RU"}, {0.1, 0.2, 0.3, 0.4});
  EXPECT_EQ(dictionary_checksum(same.dist()), sum);
  // In turn a word is missing, one is added, one is changed, and two are run together into RUD.
  for (const std::vector<std::string>& other : std::vector<std::vector<std::string>>{
           {"RU", "D"}, {"RU", "D", "UL", "L"}, {"RU", "D", "U"}, {"RUD", "UL"}}) {
    word_list dict(other, std::vector<double>(other.size(), 1.0));
    EXPECT_NE(dictionary_checksum(dict.dist()), sum) << other.size() << " words";
  }
}

// The values are chosen to be told apart and to have many digits, so that rounding or a swap of
// two fields in the file shows up in the comparison.
model_file fitted_model() {
  model_file m;
  m.settings = {0.4123456789012345, 0.61, 0.087};
  m.resample = 32;
  m.dictionary_words = 10;
  m.dictionary_checksum = "fnv1a64:0123456789abcdef";
  m.figures = fit_figures{400, 5, 0.9675, -0.123456789, 0.955, 0.9, 0.99, 0.62};
  return m;
}

// A learned model with every kind of value, and the figures it was chosen by.
model_file learned_model() {
  model_file m = fitted_model();
  state_model states = uniform_state_model(2, 0.3, 0.7, 0.25);
  // Gives the states differing values, so that a state read into the wrong place is noticed.
  // Values such as 1/3 have no exact binary form and test that doubles are written in full.
  for (std::size_t i = 0; i < states.directions.size(); ++i) {
    states.directions[i].mean_offset = -0.1 + 0.0123456789 * i;
    states.directions[i].turn_sigma = 0.5 + 0.01 * i;
    states.directions[i].log_level = 1.0 / (1.0 + i);
  }
  // With 2 sub-states per direction, index 5 is sub-state 1 of the third direction, U. It is the
  // only state with a chord density, so the dump holds states both with and without the chord
  // keys.
  states.directions[5].chord_offset = -0.25;
  states.directions[5].chord_sigma = 0.75;
  states.end.mean_offset = 2.5;
  m.settings.states = std::make_shared<const state_model>(states);
  m.training = train_figures{3000, 5, 2, 75, 0.99, 0.985, -0.0612345, 0.959};
  return m;
}

// The same with word-start states, which need the newest format.
model_file learned_model_with_word_starts() {
  model_file m = learned_model();
  // The model holds its states as const and shared, so they are copied, changed and put back as a
  // new object.
  state_model states = *m.settings.states;
  // One word-start state for each direction, made from that direction's first sub-state. The sigma
  // of 0.345 occurs nowhere else, which lets a later test find the first of these states by it.
  for (int d = 0; d < kNumDirections; ++d) {
    state_params p = states.direction(d, 0);
    p.sigma = 0.345;
    p.mean_offset = 0.05 * d;
    states.word_starts.push_back(p);
  }
  m.settings.states = std::make_shared<const state_model>(states);
  return m;
}

// Compares doubles with EXPECT_EQ, not within a tolerance, as the file must give back the same
// bits.
void expect_same(const model_file& a, const model_file& b) {
  EXPECT_EQ(a.settings.sigma, b.settings.sigma);
  EXPECT_EQ(a.settings.advance_root, b.settings.advance_root);
  EXPECT_EQ(a.settings.advance, b.settings.advance);
  EXPECT_EQ(a.resample, b.resample);
  EXPECT_EQ(a.dictionary_words, b.dictionary_words);
  EXPECT_EQ(a.dictionary_checksum, b.dictionary_checksum);
  EXPECT_EQ(a.figures, b.figures);
  EXPECT_EQ(a.training, b.training);
  // An ASSERT, so that the function returns here when only one side has states; the dereference
  // below would otherwise hit a null pointer.
  ASSERT_EQ(a.settings.states == nullptr, b.settings.states == nullptr);
  if (a.settings.states) {
    // Compares the contents, as reading always builds a new object and the pointers differ.
    EXPECT_EQ(*a.settings.states, *b.settings.states);
  }
}

// Covers the optional parts both present and absent: a null threshold, no fit figures, states with
// training figures, and word starts.
TEST(ModelFile, RoundTripsThroughAFileBitForBit) {
  model_file with_no_threshold = fitted_model();
  with_no_threshold.figures->suggested_reject.reset();
  model_file without_figures = fitted_model();
  without_figures.figures.reset();
  const std::string path = (std::filesystem::temp_directory_path() / "vantrel-model-test.json").string();
  // The models share one path, so each write after the first also replaces an existing file.
  for (const model_file& m : {fitted_model(), with_no_threshold, without_figures, learned_model(),
                              learned_model_with_word_starts()}) {
    write_model(path, m);
    expect_same(read_model(path), m);
  }
  std::remove(path.c_str());
}

// Builds that read format 2 would pass word-start states by: a model with
// them is format 3, one without stays format 2.
TEST(ModelFile, WritesTheOldestFormatThatHoldsTheModel) {
  EXPECT_EQ(model_json(fitted_model())["vantrel_model"], 2);
  EXPECT_EQ(model_json(learned_model())["vantrel_model"], 2);
  EXPECT_EQ(model_json(learned_model_with_word_starts())["vantrel_model"], 3);
  EXPECT_FALSE(model_json(learned_model())["states"].contains("word_starts"));
}

// A format 1 file has neither states nor training figures, and this one has no fit figures either.
// It must load with those parts empty.
TEST(ModelFile, StillReadsTheFirstFormat) {
  const model_file m = parse_model(
      R"({"vantrel_model": 1, "settings": {"sigma": 0.42, "advance_root": 0.61, "advance": 0.13, "resample": 32},
          "dictionary": {"words": 10, "checksum": "fnv1a64:1f2e3d4c5b6a7980"}})",
      "old.json");
  EXPECT_EQ(m.settings.sigma, 0.42);
  EXPECT_EQ(m.resample, 32);
  EXPECT_EQ(m.settings.states, nullptr);
  EXPECT_FALSE(m.training.has_value());
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A model file text and (part of) the one line it must be refused with.
struct bad {
  std::string text;
  std::string message;
};

// N is deduced from the array, so cases can be added without keeping a count.
template <std::size_t N>
void expect_refused(const bad (&cases)[N]) {
  for (const bad& c : cases) {
    try {
      parse_model(c.text, "m.json");
      // Records the failure and goes on, so one run shows each case that was wrongly accepted. An
      // exception other than input_error is not caught here and ends the test.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const input_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // Messages have to stay short even when the input is huge, as in the case with a million
      // letters.
      EXPECT_LT(std::string(e.what()).size(), 300u);
    }
  }
}

TEST(ModelFile, NamesTheStateAtFault) {
  // dump() without an indent puts no space after the colons, which the patterns rely on.
  const std::string good = model_json(learned_model()).dump();
  auto with = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
  // The first case breaks the limit on the number itself; the second, 3, is allowed but no longer
  // fits the lists of 2. The sigma case cannot hit the settings, whose sigma starts with 0.4, so
  // its first match is in state R[0]. The comma in the turn_sigma pattern is removed along with
  // the field, which keeps the JSON well formed.
  const bad cases[] = {
      {with("\"substates\":2", "\"substates\":9"), "\"states.substates\" must be a whole number from 1 to 8"},
      {with("\"substates\":2", "\"substates\":3"), "\"states.directions.R\" must be a list of 3 states"},
      {with("\"sigma\":0.3", "\"sigma\":0"), "\"states\": sub-state 0 of R: sigma must lie in (0, 100]"},
      {with("\"advance\":0.7", "\"advance\":-1"), "\"states\": start marker: the advance share must lie in (0, 1]"},
      {with("\"turn_sigma\":0.5,", ""), "\"states.directions.R[0].turn_sigma\" is missing"},
      {with("\"iterations\":75", "\"iterations\":-1"), "\"train.iterations\" must be a whole number from 0"},
      {with("\"chord_sigma\":0.75", "\"chord_sigma\":-1"), "sub-state 1 of U: the chord sigma must be 0 or lie in (0, 100]"},
      {with("\"chord_offset\":-0.25,", ""), "\"states.directions.U[1].chord_offset\" is missing"},
  };
  expect_refused(cases);
  const std::string starts = model_json(learned_model_with_word_starts()).dump();
  auto in_starts = [&](const std::string& from, const std::string& to) { return replaced(starts, from, to); };
  // Renaming the key R to X leaves the number of entries as it was, so this shows that the letters
  // are looked up and not just counted.
  const bad word_start_cases[] = {
      {in_starts("\"sigma\":0.345", "\"sigma\":0"), "\"states\": the word-start state of R: sigma must lie in (0, 100]"},
      {in_starts("\"word_starts\":{\"R\"", "\"word_starts\":{\"X\""), "\"states.word_starts.R\" is missing"},
  };
  expect_refused(word_start_cases);
}

// Goes through both stages of parse_model: text that is not JSON gets "not a model file", while
// "[1, 2]" parses and is refused for not being an object.
TEST(ModelFile, NamesTheFieldAtFault) {
  const std::string good = model_json(fitted_model()).dump();
  auto with = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
  // In the nesting case the object is level 1 and the first bracket, at column 14, is level 2, so
  // level 65 falls on column 77. In the last case the byte C3 opens a two-byte UTF-8 sequence, but
  // a quote follows it.
  const bad cases[] = {
      {"", "m.json: not a model file: "},
      {"[1, 2]", "m.json: expected a JSON object"},
      {with("\"vantrel_model\":2", "\"vantrel_model\":4"), "\"vantrel_model\" must be 1 to 3"},
      {with("\"sigma\":0.4123456789012345", "\"sigma\":0"), "\"settings.sigma\" must be a number in (0, 100]"},
      {with("\"sigma\":0.4123456789012345", "\"sigma\":\"x\""), "\"settings.sigma\" must be a number"},
      {with("\"advance_root\":0.61,", ""), "\"settings.advance_root\" is missing"},
      {with("\"advance\":0.087", "\"advance\":1.5"), "\"settings.advance\" must be a number in (0, 1]"},
      {with("\"resample\":32", "\"resample\":1"), "\"settings.resample\" must be a whole number from 2"},
      {with("\"resample\":32", "\"resample\":32.5"), "\"settings.resample\" must be a whole number"},
      {with("\"checksum\":\"fnv1a64:0123456789abcdef\"", "\"checksum\":7"), "\"dictionary.checksum\" must be a string"},
      {with("\"folds\":5", "\"folds\":1"), "\"fit.folds\" must be a whole number from 2"},
      {with("\"suggested_reject\":0.62", "\"suggested_reject\":true"), "\"fit.suggested_reject\" must be a number in [0, 1]"},
      {"{\"settings\": " + std::string(100'000, '['), "m.json: not a model file: arrays and objects nest deeper than 64 levels (at column 77)"},
      {"{\"vantrel_model\": \"" + std::string(1'000'000, 'x'), "missing closing quote; last read: \"\\\"xxxxxxx"},
      {"{\"vantrel_model\": \"\xC3\"}", "ill-formed UTF-8 byte; last read: \"\\\"\\xC3\\\"\""},
  };
  expect_refused(cases);
}

// The three bytes EF BB BF in front are the UTF-8 byte order mark, which some editors put at the
// start of a file.
TEST(ModelFile, SkipsAByteOrderMark) {
  const model_file m = parse_model("\xEF\xBB\xBF" + model_json(fitted_model()).dump(2), "m.json");
  EXPECT_EQ(m.settings.sigma, fitted_model().settings.sigma);
}

// The warning names the model and the dictionary whenever they may not
// belong together: another checksum (none at all included) or only
// another word count.
TEST(ModelDictionaryWarning, WarnsWhenTheChecksumOrTheWordCountDiffers) {
  word_list words({"RU", "UL"}, {1, 1});
  const stringdist d = words.dist();
  model_file model;
  model.dictionary_checksum = dictionary_checksum(d);
  model.dictionary_words = 2;
  EXPECT_EQ(model_dictionary_warning(d, "dict", "m.json", model), "");
  // The checksum still matches here, so only the count of 3 against 2 can cause the warning.
  model.dictionary_words = 3;
  EXPECT_EQ(model_dictionary_warning(d, "dict", "m.json", model),
            "warning: m.json was fitted on a dictionary of 3 words, dict has 2");
  // Now the count is right again and the checksum alone is wrong. The empty one must warn too.
  for (const std::string& checksum : {std::string(""), std::string("fnv1a64:0000000000000000")}) {
    model.dictionary_checksum = checksum;
    model.dictionary_words = 2;
    EXPECT_EQ(model_dictionary_warning(d, "dict", "m.json", model),
              "warning: m.json was fitted on another dictionary than dict");
  }
}

TEST(CombineSettings, GivenSettingsWinThenTheModelsThenTheStandardOnes) {
  model_file model;
  model.settings = {0.3, 0.7, 0.2};
  model.resample = 20;
  // With neither given settings nor a model, the results are the defaults of run_settings itself.
  const run_settings standard = combine_settings({}, std::nullopt);
  EXPECT_EQ(standard.model.sigma, 1.0);
  EXPECT_EQ(standard.model.advance_root, 0.5);
  EXPECT_EQ(standard.model.advance, 0.1);
  EXPECT_EQ(standard.resample, 48);
  const run_settings from_model = combine_settings({}, model);
  EXPECT_EQ(from_model.model.sigma, 0.3);
  EXPECT_EQ(from_model.resample, 20);
  // Fields not named in the initializer stay empty, so advance_root and advance must come from the
  // model while sigma and resample do not.
  const run_settings mixed = combine_settings({.sigma = 0.8, .resample = 30}, model);
  EXPECT_EQ(mixed.model.sigma, 0.8);
  EXPECT_EQ(mixed.model.advance_root, 0.7);
  EXPECT_EQ(mixed.model.advance, 0.2);
  EXPECT_EQ(mixed.resample, 30);
  // A single given value also works without a model.
  EXPECT_EQ(combine_settings({.advance = 0.4}, std::nullopt).model.advance, 0.4);
}

}  // namespace
}  // namespace vantrel::tool
