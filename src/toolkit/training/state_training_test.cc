#include "vantrel/toolkit/state_training.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "train_scoring.h"
#include "vantrel/toolkit/competitor_words.h"
#include "vantrel/decoder.h"
#include "vantrel/toolkit/stroke_generator.h"
#include "vantrel/vantrel.h"
#include "vantrel/word_list.h"

namespace vantrel::tool {
namespace {

struct labelled_set {
  word_list dictionary;
  training_words words;
  std::vector<stroke_record> records;
  std::vector<training_stroke> strokes;
};

// Generated strokes of `words` (equal weights), as angles.
labelled_set generated(const std::vector<std::string>& words, int count, double sigma, std::uint64_t seed) {
  labelled_set set;
  set.dictionary = make_word_list(words, std::vector<double>(words.size(), 1.0));
  set.words = make_training_words(words, std::vector<double>(words.size(), 1.0));
  generator_settings g;
  g.strokes = count;
  g.sigma = sigma;
  g.seed = seed;
  set.records = generate_labelled_strokes(set.dictionary.get(), g);
  std::map<std::string, int> index;
  for (std::size_t w = 0; w < words.size(); ++w) index["^" + words[w] + "$"] = static_cast<int>(w);
  for (const stroke_record& r : set.records) set.strokes.push_back({r.shape.angles, index.at(r.word)});
  return set;
}

// Every kind of parameter away from its start, so no derivative is trivially 0.
state_model uneven_model(int substates, bool word_start = false) {
  state_model m = initial_state_model(substates, 0.6, 0.5, 0.2, {.turn = true, .chord = true, .word_start = word_start});
  for (std::size_t i = 0; i < m.directions.size() + m.word_starts.size(); ++i) {
    state_params& p = i < m.directions.size() ? m.directions[i] : m.word_starts[i - m.directions.size()];
    p.mean_offset = 0.1 * std::sin(1.0 + i);
    p.sigma = 0.5 + 0.2 * std::cos(2.0 * i);
    p.log_level = 0.3 * std::sin(3.0 * i);
    p.turn_mean = 0.2 * std::cos(1.0 + i);
    p.turn_sigma = 0.7 + 0.1 * std::sin(i);
    p.advance = 0.3 + 0.1 * std::cos(i);
    p.chord_offset = 0.15 * std::sin(4.0 * i);
    p.chord_sigma = 0.6 + 0.2 * std::cos(3.0 * i);
  }
  m.end.sigma = 2.0;
  m.end.mean_offset = 1.0;
  m.end.advance = 0.4;
  m.start.sigma = 1.2;
  m.start.advance = 0.4;
  return m;
}

TEST(StrokeScorer, GradientMatchesFiniteDifferencesOfTheLogPosterior) {
  const labelled_set set = generated({"RU", "D", "R", "UL", "DR", "R*"}, 12, 0.5, 3);
  // Unbounded, and with a letter's states (word-start states among them)
  // held near its direction.
  for (const auto& [bounds, word_start] : {std::pair{state_bounds{}, false}, std::pair{state_bounds{}, true},
                                           std::pair{state_bounds{0.4, 1.0, 1.5}, true}}) {
    const state_model m = uneven_model(2, word_start);
    const std::vector<double> x = parameter_vector(m, bounds);
    const std::vector<double> slopes = parameter_slopes(x, m, bounds);
    for (const training_stroke& stroke : set.strokes) {
      const stroke_evaluation e = stroke_scorer(model_from_vector(x, m, bounds), set.words).evaluate(stroke, true, false);
      ASSERT_TRUE(e.possible);
      for (std::size_t i = 0; i < x.size(); ++i) {
        // The start marker's share is tied to the end marker's.
        if (i == static_cast<std::size_t>(trained_states(m) - 2) * kParamsPerState + 3) continue;
        const double h = 1e-5;
        std::vector<double> up = x, down = x;
        up[i] += h;
        down[i] -= h;
        const state_model mu = model_from_vector(up, m, bounds);
        const state_model md = model_from_vector(down, m, bounds);
        const double numeric = (stroke_scorer(mu, set.words).evaluate(stroke, false, false).log_posterior -
                                stroke_scorer(md, set.words).evaluate(stroke, false, false).log_posterior) /
                               (2 * h);
        EXPECT_NEAR(e.gradient[i] * slopes[i], numeric, 1e-5 + 1e-4 * std::fabs(numeric)) << "parameter " << i;
      }
    }
  }
}

// The scorer's posteriors are the decoder's, with the same model.
TEST(StrokeScorer, AgreesWithTheDecoder) {
  const labelled_set set = generated({"RU", "D", "R", "UL", "DR", "R*"}, 20, 0.5, 4);
  for (bool word_start : {false, true}) {
    auto model = std::make_shared<state_model>(uneven_model(3, word_start));
    model_settings settings;
    settings.states = model;
    const decoder dec(set.dictionary.get(), settings);
    const stroke_scorer scorer(*model, set.words);
    for (const training_stroke& stroke : set.strokes) {
      const decode_result r = dec.decode(stroke.angles, {.top = 10});
      const stroke_evaluation e = scorer.evaluate(stroke, false, false);
      EXPECT_EQ(r.word, "^" + set.words.words[e.decoded] + "$");
      const std::string truth = "^" + set.words.words[stroke.word] + "$";
      for (const word_probability& w : r.top)
        if (w.word == truth) {
          EXPECT_NEAR(std::log(w.probability), e.log_posterior, 1e-9);
        }
    }
  }
}

TEST(Training, ExpectationMaximisationRecoversTheNoiseOfGeneratedStrokes) {
  const labelled_set set = generated({"RU", "D", "L", "UL", "DR", "3"}, 400, 0.3, 5);
  training_options options;
  options.em_iterations = 10;
  options.em_widths = true;
  options.threads = 4;
  const state_model m = expectation_maximisation(initial_state_model(1, 1.0, 0.5, 0.1), set.words, set.strokes, options);
  for (char letter : std::string("RULD3")) {
    const state_params& p = m.direction(direction_index(letter), 0);
    EXPECT_NEAR(p.sigma, 0.3, 0.04) << letter;
    EXPECT_NEAR(p.mean_offset, 0.0, 0.04) << letter;
    // 3 to 12 samples a letter: 7.5 on average, one of them the advance.
    EXPECT_NEAR(p.advance, 1 / 7.5, 0.04) << letter;
  }
  // Directions no stroke shows keep what they had.
  EXPECT_EQ(m.direction(direction_index('9'), 0).sigma, 1.0);
}

// The model is per direction: strokes of words no labelled stroke spelled
// decode as well as those it was trained on.
TEST(Training, WordsNeverSeenInTrainingDecode) {
  const labelled_set seen = generated({"R", "D", "U", "RD", "DU", "UR"}, 300, 0.45, 6);
  training_options options;
  options.em_iterations = 4;
  options.threads = 4;
  const state_model em = expectation_maximisation(initial_state_model(2, 0.45, 0.5, 0.2, {.turn = true}), seen.words,
                                                  seen.strokes, options);
  const state_model m = discriminative_training(em, seen.words, seen.strokes, options, 15);
  const labelled_set unseen = generated({"RU", "DR", "UD", "RUD", "DRU", "URD"}, 200, 0.45, 7);
  model_settings settings;
  settings.states = std::make_shared<state_model>(m);
  const decoder learned(unseen.dictionary.get(), settings);
  const decoder standard(unseen.dictionary.get(), {.sigma = 0.45, .advance_root = 0.5, .advance = 0.2});
  int learned_right = 0;
  int standard_right = 0;
  for (const stroke_record& r : unseen.records) {
    learned_right += learned.decode(r.shape.angles).word == r.word;
    standard_right += standard.decode(r.shape.angles).word == r.word;
  }
  EXPECT_GE(learned_right, 180);
  EXPECT_GE(learned_right, standard_right - 4);
}

TEST(Training, TheWholeRecipeIsTheSameForAnyThreadCount) {
  const labelled_set set = generated({"RU", "D", "R", "UL"}, 40, 0.4, 8);
  train_plan plan;
  plan.substates = {1, 2};
  plan.folds = 2;
  plan.options.em_iterations = 2;
  plan.options.max_iterations = 4;
  plan.options.checkpoints = {0, 2, 4};
  plan.options.turn = true;
  plan.options.chord = true;
  plan.space.sigma = {0.3, 0.6};
  plan.space.advance_root = {0.5};
  plan.space.advance = {0.2};
  plan.space.resample = {48};
  plan.space.passes = 0;
  std::vector<train_result> results;
  for (int threads : {1, 3}) {
    plan.options.threads = threads;
    results.push_back(train_state_model(set.dictionary.get(), set.records, plan));
  }
  EXPECT_EQ(results[0].model, results[1].model);
  EXPECT_EQ(results[0].after.score.decoded, results[1].after.score.decoded);
  EXPECT_EQ(results[0].after.score.mean_log_posterior, results[1].after.score.mean_log_posterior);
  // Every number of sub-states at every checkpoint, and the chosen one among them.
  EXPECT_EQ(results[0].candidates.size(), 6u);
  // Every word is left out of some fold's training, so every stroke is read
  // as a word never trained on; the other folds' held-out strokes as words trained on.
  EXPECT_EQ(results[0].before.unseen.strokes, 40);
  EXPECT_GT(results[0].before.score.strokes, 0);
  EXPECT_EQ(results[0].after.large.strokes, results[0].after.score.strokes);
  EXPECT_GE(results[0].after.score.correct, results[0].candidates.front().score.correct);
  // Each stroke read by some candidate, chosen without it.
  const training_score& elsewhere = results[0].chosen_elsewhere;
  ASSERT_EQ(elsewhere.decoded.size(), 40u);
  EXPECT_EQ(elsewhere.decoded, results[1].chosen_elsewhere.decoded);
  for (std::size_t i = 0; i < elsewhere.decoded.size(); ++i) {
    bool found = false;
    for (const held_out_figure& c : results[0].candidates) found = found || c.score.decoded[i] == elsewhere.decoded[i];
    EXPECT_TRUE(found) << "stroke " << i;
  }
}

// A warm start begins every fold and the final run from the given model,
// reads it as the figure before training, and the penalty holds the
// trained model near it.
TEST(Training, AWarmStartBeginsFromTheGivenModelAndStaysNearIt) {
  const labelled_set set = generated({"RU", "D", "R", "UL"}, 40, 0.4, 9);
  train_plan plan;
  plan.folds = 2;
  plan.start = uneven_model(2);
  plan.substates = {2};
  plan.global = candidate{model_settings{}, 48};
  plan.options.em_iterations = 0;
  plan.options.turn = true;
  plan.options.chord = true;
  plan.options.max_iterations = 0;
  plan.options.checkpoints = {0};
  const train_result untrained = train_state_model(set.dictionary.get(), set.records, plan);
  const std::vector<double> start = parameter_vector(*plan.start);
  const std::vector<double> kept = parameter_vector(untrained.model);
  ASSERT_EQ(kept.size(), start.size());
  for (std::size_t i = 0; i < start.size(); ++i) EXPECT_NEAR(kept[i], start[i], 1e-12) << i;
  ASSERT_EQ(untrained.candidates.size(), 1u);
  EXPECT_EQ(untrained.candidates[0].substates, 2);
  EXPECT_EQ(untrained.before.score.decoded, untrained.candidates[0].score.decoded);
  EXPECT_EQ(untrained.before.score.mean_log_posterior, untrained.candidates[0].score.mean_log_posterior);

  plan.options.max_iterations = 5;
  plan.options.checkpoints = {5};  // the one candidate: the final run trains for 5 iterations too
  auto distance_from_start = [&](double penalty) {
    plan.options.penalty = penalty;
    const std::vector<double> trained = parameter_vector(train_state_model(set.dictionary.get(), set.records, plan).model);
    double d = 0;
    for (std::size_t i = 0; i < start.size(); ++i) d += (trained[i] - start[i]) * (trained[i] - start[i]);
    return std::sqrt(d);
  };
  const double free = distance_from_start(0.0);
  const double held = distance_from_start(100.0);
  EXPECT_GT(free, 0.0);
  EXPECT_LT(held, 0.2 * free);
}

// A quick recipe on generated strokes of `words`: 2 sub-states, a few
// iterations, fixed global settings, the short words as competitors.
train_plan small_plan(const std::vector<std::string>& words, int folds) {
  train_plan plan;
  plan.substates = {2};
  plan.folds = folds;
  plan.options.em_iterations = 2;
  plan.options.max_iterations = 10;
  plan.options.checkpoints = {0, 10};
  plan.options.turn = true;
  plan.options.chord = true;
  plan.options.free_markers = true;
  plan.options.threads = 4;
  plan.competitors = short_competitors(words);
  plan.large_dictionary = 0;
  plan.space.sigma = {0.4};
  plan.space.advance_root = {0.5};
  plan.space.advance = {0.2};
  plan.space.resample = {48};
  plan.space.passes = 0;
  return plan;
}

// Cross-validation leaves each word out of some fold's training and reads
// its strokes with the whole dictionary: generated strokes of words no
// training stroke spelled decode to those words, word by word.
TEST(Training, StrokesOfWordsLeftOutOfTrainingDecodeToThem) {
  const std::vector<std::string> words{"R", "D", "U", "RD", "DU", "RU", "RDU"};
  const labelled_set set = generated(words, 140, 0.4, 21);
  const train_result r = train_state_model(set.dictionary.get(), set.records, small_plan(words, 3));
  ASSERT_EQ(r.after.unseen.strokes, 140);
  for (std::size_t w = 0; w < words.size(); ++w) {
    int right = 0, strokes = 0;
    for (std::size_t i = 0; i < r.truth.size(); ++i)
      if (r.truth[i] == static_cast<int>(w)) {
        ++strokes;
        right += r.after.unseen.decoded[i] == r.truth[i];
      }
    EXPECT_GE(right, 0.85 * strokes) << words[w] << " left out";
  }
}

// Stand-ins are drawn for the dictionary's words without strokes only, as
// long as a typical labelled stroke, each letter's samples around its
// direction in the word's order, and the same on every call.
TEST(Training, StandInsAreDrawnForTheWordsWithoutStrokes) {
  const training_words words = make_training_words({"R", "9", "RD", "U*", "DR"}, {1.0, 1.0, 1.0, 1.0, 1.0});
  const std::size_t given = 4;  // "DR" is a competitor: no stand-ins
  std::vector<training_stroke> labelled;
  for (int i = 0; i < 80; ++i) labelled.push_back({std::vector<double>(std::vector<int>{20, 31, 31, 40}[i % 4], 0.0), 0});
  const std::vector<training_stroke> a = stand_in_strokes(words, given, labelled, 25, 0.1, 3);
  EXPECT_EQ(a.size(), 3u * 25);
  std::map<int, int> per_word;
  for (const training_stroke& s : a) {
    ++per_word[s.word];
    ASSERT_EQ(s.angles.size(), 31u) << words.words[s.word];
    const std::string& word = words.words[s.word];
    // The first and last samples lie inside the first and last letters.
    for (const auto& [t, letter] : {std::pair{std::size_t{0}, word.front()}, std::pair{s.angles.size() - 1, word.back()}}) {
      if (letter == '*') continue;
      EXPECT_LT(std::fabs(turned_angle(char_to_angle(letter), s.angles[t])), 0.5) << word << " sample " << t;
    }
  }
  EXPECT_EQ(per_word, (std::map<int, int>{{1, 25}, {2, 25}, {3, 25}}));
  // Slanted, a letter's samples lie around its direction turned by the slant.
  std::array<double, kNumDirections> slants{};
  slants[direction_index('9')] = -0.3;
  for (const training_stroke& s : stand_in_strokes(words, given, labelled, 25, 0.1, 3, slants)) {
    if (s.word != 1) continue;
    double sum = 0.0;
    for (double a : s.angles) sum += a;
    EXPECT_NEAR(sum / s.angles.size(), char_to_angle('9') - 0.3, 0.06);
  }
  const std::vector<training_stroke> again = stand_in_strokes(words, given, labelled, 25, 0.1, 3);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].angles, again[i].angles);
  // Long words get room for every state: 2 samples each beside the markers.
  const training_words long_word = make_training_words({"R", "RDRURDRU"}, {1.0, 1.0});
  const std::vector<training_stroke> long_stand_in = stand_in_strokes(long_word, 2, labelled, 1, 0.1, 3);
  ASSERT_EQ(long_stand_in.size(), 1u);
  EXPECT_EQ(long_stand_in.front().angles.size(), 2u * 3 * 8 + 2);
  EXPECT_TRUE(stand_in_strokes(words, given, {}, 25, 0.1, 3).empty());
  // Never more than the labelled strokes, the likeliest words first.
  const training_words weighted = make_training_words({"R", "9", "U", "D", "L"}, {1.0, 1.0, 3.0, 2.0, 1.0});
  std::vector<int> drawn;
  const std::vector<training_stroke> three(labelled.begin(), labelled.begin() + 3);
  for (const training_stroke& s : stand_in_strokes(weighted, 5, three, 25, 0.1, 3)) drawn.push_back(s.word);
  EXPECT_EQ(drawn, (std::vector<int>{2, 3, 1}));
}

// A direction's slant is where the labelled strokes draw it, whichever word
// it is in; a direction no labelled word holds has none.
TEST(Training, SlantsAreWhereTheLabelledStrokesDrawEachDirection) {
  const training_words words = make_training_words({"R", "RD", "9"}, {1.0, 1.0, 1.0});
  std::vector<training_stroke> labelled;
  std::vector<double> rd(12, 0.2);
  rd.insert(rd.end(), 12, char_to_angle('D') - 0.15);
  for (int i = 0; i < 10; ++i) {
    labelled.push_back({std::vector<double>(12, 0.2), 0});
    labelled.push_back({rd, 1});
  }
  const state_model start = initial_state_model(3, 0.3, 0.5, 0.3, {true, true, true, true});
  const std::array<double, kNumDirections> slants = direction_slants(start, words, labelled, 2);
  EXPECT_NEAR(slants[direction_index('R')], 0.2, 1e-3);
  EXPECT_NEAR(slants[direction_index('D')], -0.15, 1e-3);
  EXPECT_EQ(slants[direction_index('9')], 0.0);
}

// A dictionary word no labelled stroke spells is trained on its stand-ins
// in the final run too: its strokes then read as it, and the figures of
// the training strokes count the labelled ones only.
TEST(Training, AWordWithoutStrokesIsTrainedOnStandIns) {
  const std::vector<std::string> words{"R", "D", "U", "RD", "DU", "RU"};
  const labelled_set set = generated(words, 120, 0.4, 23);
  std::vector<stroke_record> without_ru;
  for (const stroke_record& r : set.records)
    if (r.word != "^RU$") without_ru.push_back(r);
  train_plan plan = small_plan(words, 2);
  plan.options.word_start = true;
  const train_result r = train_state_model(set.dictionary.get(), without_ru, plan);
  EXPECT_EQ(r.stand_in_words, 1);
  EXPECT_EQ(r.training.strokes, static_cast<int>(without_ru.size()));
  std::vector<training_stroke> ru;
  const int ru_index = static_cast<int>(words.size()) - 1;
  for (const training_stroke& s : generated({"RU"}, 40, 0.4, 24).strokes) ru.push_back({s.angles, ru_index});
  EXPECT_GE(score_strokes(r.model, r.words, ru, 4).correct, 36);
}

// R drawn with a short downward flick at its end, as pens do; D strokes
// straight. Trained on R and D against every short word, RD among them:
// the flick must not make R strokes RD, and the states must not learn to
// hide a whole D in the end marker, so that real RD strokes still read.
TEST(Training, ACompetitorDoesNotCaptureTheWordItExtends) {
  constexpr double kDown = -1.5707963267948966;
  std::mt19937_64 rng(31);
  std::normal_distribution<double> noise(0.0, 0.2);
  auto run = [&](std::vector<double>& angles, double direction, int low, int high) {
    for (int n = low + static_cast<int>(rng() % (high - low + 1)); n > 0; --n) angles.push_back(direction + noise(rng));
  };
  auto strokes_of = [&](int word, int count) {
    std::vector<training_stroke> out;
    for (int i = 0; i < count; ++i) {
      training_stroke s{{}, word};
      if (word == 1) {
        run(s.angles, kDown, 6, 10);
      } else {
        run(s.angles, 0.0, 6, 10);
        run(s.angles, kDown, word == 0 ? 0 : 6, word == 0 ? 2 : 10);
      }
      out.push_back(std::move(s));
    }
    return out;
  };
  const std::vector<std::string> labelled{"R", "D"};
  std::vector<std::string> trained_on = labelled;
  for (const std::string& w : short_competitors(labelled)) trained_on.push_back(w);
  const training_words words = make_training_words(trained_on, std::vector<double>(trained_on.size(), 1.0));
  std::vector<training_stroke> train = strokes_of(0, 80);
  for (training_stroke& s : strokes_of(1, 80)) train.push_back(std::move(s));
  training_options options;
  options.turn = true;
  options.chord = true;
  options.free_markers = true;
  options.threads = 4;
  const state_model start = initial_state_model(3, 0.3, 0.5, 0.3, {.turn = true, .chord = true, .free_markers = true});
  const state_model m = discriminative_training(expectation_maximisation(start, words, train, options), words, train,
                                                options, 20);
  const training_words read_with = make_training_words({"R", "D", "RD"}, {1.0, 1.0, 1.0});
  for (int word : {0, 1, 2}) {
    const training_score s = score_strokes(m, read_with, strokes_of(word, 50), 4);
    EXPECT_GE(s.correct, 48) << read_with.words[word];
  }
}

// R drawn as a zigzag, 9 and 3 straight but slanted: sample by sample the
// angles of the two kinds overlap, their direction over neighbouring samples
// does not. A chord density is what tells them apart.
TEST(Training, ChordDensitiesReadWobblyStrokesBySlantedOnes) {
  const std::vector<std::string> words{"R", "9", "3"};
  auto make = [&](int count, std::uint64_t seed) {
    labelled_set set;
    set.words = make_training_words(words, std::vector<double>(words.size(), 1.0));
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
      training_stroke s;
      s.word = static_cast<int>(rng() % words.size());
      const double direction = 0.7853981633974483 * direction_index(words[s.word][0]);
      const int samples = 6 + static_cast<int>(rng() % 7);
      const double phase = rng() % 2 ? 0.55 : -0.55;
      const double slant = 0.45 * normal(rng);
      for (int k = 0; k < samples; ++k) {
        const double off = s.word == 0 ? (k % 2 ? phase : -phase) : slant;
        s.angles.push_back(direction + off + 0.05 * normal(rng));
      }
      set.strokes.push_back(std::move(s));
    }
    return set;
  };
  const labelled_set train = make(300, 11);
  const labelled_set held = make(300, 12);
  std::vector<training_score> scores;
  for (bool chord : {false, true}) {
    training_options options;
    options.threads = 4;
    options.chord = chord;
    const state_model start = initial_state_model(1, 0.5, 0.5, 0.2, {.chord = chord});
    const state_model em = expectation_maximisation(start, train.words, train.strokes, options);
    scores.push_back(score_strokes(discriminative_training(em, train.words, train.strokes, options, 40), held.words,
                                   held.strokes, 4));
  }
  EXPECT_GT(scores[1].correct, scores[0].correct);
  EXPECT_GT(scores[1].mean_log_posterior, scores[0].mean_log_posterior + 0.05);
}

}  // namespace
}  // namespace vantrel::tool
