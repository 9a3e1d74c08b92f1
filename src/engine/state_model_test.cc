/*
 * Tests the learned model from its densities up to whole decodes. The wrapped normal is held
 * against a brute sum and finite differences, the symbols against a round trip, and the parameter
 * checks against their messages. The decoder tests then compare two ways to one answer: a
 * one-state model with the standard decoder, copied word-start states with none, and decodes
 * without position weights with those that have them. Further tests check that results name
 * letters and never state symbols, and that extreme densities still decode. Random words and
 * strokes come from a fixed seed.
 */
#include "vantrel/state_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "trie_fixture.h"
#include "vantrel/decoder.h"
#include "vantrel/likelihood.h"
#include "vantrel/live.h"

namespace {

using vantrel::testing::list_of;

constexpr double kTwoPi = 6.283185307179586;

// The density summed over many turns in long double, for comparison.
double brute_log_density(double x, double mean, double sigma) {
  long double sum = 0;
  // No wrapping is done here, so the range must cover the distance itself: x = -40 lies about six
  // turns from the mean. At sigma 6 the last turns are some 200 sigmas out and add nothing.
  for (int k = -200; k <= 200; ++k) {
    const long double d = static_cast<long double>(x) - mean + kTwoPi * k;
    sum += std::exp(-d * d / (2.0L * sigma * sigma));
  }
  return static_cast<double>(std::log(sum) - std::log(static_cast<long double>(sigma) * std::sqrt(2.0L * M_PIl)));
}

// Sigmas 1.49 and 1.51 lie either side of the switch at 1.5, so each form is tried where it
// converges slowest. The sigmas below 1 use one turn either side, 1.2 and 1.49 use two. The angles
// 9.0 and -40.0 need wrapping first.
TEST(WrappedNormal, MatchesTheSumOverTurnsOnBothSidesOfTheSeriesSwitch) {
  for (double sigma : {0.2, 0.7, 1.2, 1.49, 1.51, 2.5, 6.0})
    for (double x : {0.0, 0.3, -2.0, 3.1, 9.0, -40.0})
      EXPECT_NEAR(vantrel::log_wrapped_normal(x, 0.4, sigma), brute_log_density(x, 0.4, sigma), 1e-12)
          << "sigma " << sigma << " x " << x;
}

TEST(WrappedNormal, StaysExactForSmallSigmaFarFromTheMean) {
  // exp of the exponent underflows here; its log does not.
  for (double sigma : {0.01, 0.003}) {
    const double d = 3.0;
    // The plain normal is enough as the expected value: at sigma 0.01 the next turn is a factor of
    // about e^-8900 smaller. The exponent itself is -45000 there and -500000 at sigma 0.003.
    const double expected = -d * d / (2 * sigma * sigma) - std::log(sigma * std::sqrt(kTwoPi));
    EXPECT_DOUBLE_EQ(vantrel::log_wrapped_normal(1.0 + d, 1.0, sigma), expected);
    EXPECT_TRUE(std::isfinite(vantrel::log_wrapped_normal(1.0 + d, 1.0, sigma)));
  }
  // A huge sigma is the uniform density.
  EXPECT_DOUBLE_EQ(vantrel::log_wrapped_normal(2.0, 0.0, 100.0), -std::log(kTwoPi));
}

TEST(WrappedNormal, DerivativesMatchFiniteDifferences) {
  for (double sigma : {0.3, 1.0, 1.49, 1.51, 3.0})
    for (double x : {0.1, 2.0, -3.0}) {
      double by_mean = 0;
      double by_log_sigma = 0;
      vantrel::log_wrapped_normal(x, 0.5, sigma, &by_mean, &by_log_sigma);
      const double h = 1e-6;
      const double fm = (vantrel::log_wrapped_normal(x, 0.5 + h, sigma) - vantrel::log_wrapped_normal(x, 0.5 - h, sigma)) / (2 * h);
      const double fs = (vantrel::log_wrapped_normal(x, 0.5, sigma * std::exp(h)) -
                         vantrel::log_wrapped_normal(x, 0.5, sigma * std::exp(-h))) / (2 * h);
      EXPECT_NEAR(by_mean, fm, 1e-6) << sigma << " " << x;
      EXPECT_NEAR(by_log_sigma, fs, 1e-6) << sigma << " " << x;
    }
}

TEST(StateSymbols, SpellWordsInStatesAndBackAgain) {
  struct row {
    std::string word;
    int substates;
    bool word_start;
  };
  // The rows with 8 sub-states run through every direction and so through every sub-state symbol.
  // "*3" begins with a character that is no direction, so it gets no word-start symbol although
  // one is asked for.
  for (const row& r : std::vector<row>{{"R", 1, false},
                                       {"RU", 3, false},
                                       {"D*3", 2, false},
                                       {"R9U7L1D3", 8, false},
                                       {"R", 1, true},
                                       {"RU", 3, true},
                                       {"*3", 2, true},
                                       {"3R9U7L1D", 8, true}}) {
    const std::string expanded = vantrel::expand_word(r.word, r.substates, r.word_start);
    const int first = vantrel::direction_index(r.word[0]);
    if (first >= 0) {
      EXPECT_EQ(expanded[0], r.word_start ? vantrel::word_start_symbol(first) : r.word[0]) << r.word;
    }
    int stars = 0;
    for (char c : r.word) stars += c == '*';
    // A star stays one symbol while each direction becomes r.substates of them: "D*3" with 2 gives
    // (3 - 1) * 2 + 1 = 5.
    EXPECT_EQ(expanded.size(), (r.word.size() - stars) * r.substates + stars) << r.word;
    EXPECT_EQ(vantrel::contract_word(expanded), r.word);
    for (std::size_t i = 0; i < expanded.size(); ++i) {
      // The markers frame a word in the decoder's results, so no state may share their characters.
      EXPECT_NE(expanded[i], '^');
      EXPECT_NE(expanded[i], '$');
      // The spelling up to i contracts to the letters begun so far, so its length less 1 is the
      // index of the letter that symbol i belongs to. For "RU" with 3 sub-states and i = 4 the
      // prefix contracts to "RU", which gives index 1, the U.
      EXPECT_EQ(vantrel::letter_of_state(expanded[i]), r.word[vantrel::contract_word(expanded.substr(0, i + 1)).size() - 1]);
    }
  }
  EXPECT_EQ(vantrel::state_symbol(vantrel::direction_index('U'), 0), 'U');
  // Also pins the order of the layout: 0xA3 less 0x80 is 35, and 35 / 8 + 1 = 5. With direction
  // and sub-state swapped it would fail.
  EXPECT_EQ(vantrel::substate_of(vantrel::state_symbol(3, 5)), 5);
  EXPECT_EQ(vantrel::direction_index('*'), -1);
}

TEST(StateModel, RefusesParametersOutsideTheirRanges) {
  // Each row spoils one thing in a valid model and names the exact message expected. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct row {
    const char* what;
    void (*spoil)(vantrel::state_model&);
    const char* message;
  };
  const std::vector<row> rows = {
      {"sub-states", [](vantrel::state_model& m) { m.substates = 9; }, "the number of sub-states must lie in [1, 8]"},
      {"states", [](vantrel::state_model& m) { m.directions.pop_back(); }, "the model needs 16 direction states"},
      {"sigma", [](vantrel::state_model& m) { m.direction(2, 1).sigma = 0; }, "sub-state 1 of U: sigma must lie in (0, 100]"},
      {"advance", [](vantrel::state_model& m) { m.end.advance = 1.5; }, "end marker: the advance share must lie in (0, 1]"},
      {"turn", [](vantrel::state_model& m) { m.start.turn_sigma = -1; }, "start marker: the turn sigma must be 0 or lie in (0, 100]"},
      {"mean", [](vantrel::state_model& m) { m.direction(0, 0).mean_offset = NAN; }, "sub-state 0 of R: the mean must lie in [-100, 100]"},
      {"chord", [](vantrel::state_model& m) { m.direction(1, 0).chord_sigma = -0.5; }, "sub-state 0 of 9: the chord sigma must be 0 or lie in (0, 100]"},
      {"word starts", [](vantrel::state_model& m) { m.word_starts.resize(3); }, "the model needs no word-start states or 8"},
      {"word start", [](vantrel::state_model& m) {
         // All eight are filled with valid states first, so the count passes and only the sigma at
         // index 6, the D, is refused.
         m.word_starts.assign(8, m.direction(0, 0));
         m.word_starts[6].sigma = -1;
       }, "the word-start state of D: sigma must lie in (0, 100]"},
  };
  for (const row& r : rows) {
    // Built anew for each row, so one row's damage does not reach the next. It has 2 sub-states of
    // 8 directions, hence the 16 states in the message above.
    vantrel::state_model m = vantrel::uniform_state_model(2, 0.5, 0.5, 0.2);
    EXPECT_EQ(vantrel::state_model_error(m), "");
    r.spoil(m);
    EXPECT_EQ(vantrel::state_model_error(m), r.message) << r.what;
    vantrel::model_settings s;
    s.states = std::make_shared<vantrel::state_model>(m);
    // The decoder must refuse the same models by itself, so a caller who skips state_model_error
    // still cannot decode with one.
    EXPECT_THROW(vantrel::decoder(list_of({{"R", 1}}).get(), s), std::invalid_argument) << r.what;
  }
}

// Settings that hold their own copy of `m`: changing the model afterwards does not reach a decoder
// built from them.
vantrel::model_settings learned(const vantrel::state_model& m) {
  vantrel::model_settings s;
  s.states = std::make_shared<vantrel::state_model>(m);
  return s;
}

// One state per letter, uniform markers, the standard shares: the standard
// model in another form, up to the rounding of its normalisation.
TEST(LearnedDecoder, OneSubStateWithoutOffsetsDecodesAsTheStandardModel) {
  const vantrel::word_list words = list_of({{"RU", 0.4}, {"UL", 0.2}, {"D", 0.2}, {"R9*", 0.2}, {"RUL", 0.1}});
  const vantrel::decoder standard(words.get());
  // The sigma and shares must be those of the default settings, since `standard` is built without
  // any.
  const vantrel::decoder same(words.get(), learned(vantrel::uniform_state_model(1, 1.0, 0.5, 0.1)));
  for (const std::vector<double>& obs : std::vector<std::vector<double>>{
           {0.1, 0.0, -0.1, 1.5, 1.6, 1.7}, {0, 4.7, 0}, {0, 0.8, 0.7, 3, 0.5, 2, 1, 1, 1}}) {
    const vantrel::decode_result a = standard.decode(obs, {.top = 5, .position_weights = true});
    const vantrel::decode_result b = same.decode(obs, {.top = 5, .position_weights = true});
    EXPECT_EQ(a.word, b.word);
    EXPECT_NEAR(a.probability, b.probability, 1e-12);
    EXPECT_EQ(a.labels, b.labels);
    // An assertion, not an expectation: the loop indexes both lists by the size of the first.
    ASSERT_EQ(a.top.size(), b.top.size());
    for (std::size_t i = 0; i < a.top.size(); ++i) {
      EXPECT_EQ(a.top[i].word, b.top[i].word);
      EXPECT_NEAR(a.top[i].probability, b.top[i].probability, 1e-12);
    }
    ASSERT_EQ(a.position_weights.size(), b.position_weights.size());
    for (std::size_t i = 0; i < a.position_weights.size(); ++i) EXPECT_NEAR(a.position_weights[i], b.position_weights[i], 1e-12);
  }
}

// Sub-states are the decoder's own affair: words, labels and per-position
// weights name the letters of the marked word.
TEST(LearnedDecoder, SubStatesMapBackToTheirLetters) {
  const vantrel::word_list words = list_of({{"RU", 1}, {"UL", 1}, {"D", 1}, {"R*", 1}});
  vantrel::state_model m = vantrel::uniform_state_model(3, 0.4, 0.5, 0.4);
  // Gives one sub-state a mean of its own and another a turn term, so the sub-states of a letter
  // are not interchangeable.
  m.direction(vantrel::direction_index('U'), 2).mean_offset = 0.3;
  m.direction(vantrel::direction_index('R'), 0).turn_sigma = 0.5;
  const vantrel::decoder dec(words.get(), learned(m));
  // Five angles near R's 0, then six near U's 1.571, so RU has to win over UL, D and R*.
  const std::vector<double> obs{0.1, 0.0, -0.1, 0.05, 0.0, 1.5, 1.6, 1.7, 1.6, 1.5, 1.6};
  const vantrel::decode_result r = dec.decode(obs, {.top = 4, .position_weights = true});
  EXPECT_EQ(r.word, "^RU$");
  EXPECT_EQ(r.labels.size(), obs.size());
  EXPECT_EQ(r.labels.front(), '^');
  EXPECT_EQ(r.labels.back(), '$');
  // A state symbol left in the labels would be found here, as it is none of the word's four
  // characters.
  EXPECT_EQ(r.labels.find_first_not_of("^RU$"), std::string::npos) << r.labels;
  ASSERT_EQ(r.top.size(), 4u);
  EXPECT_EQ(r.top[0].word, "^RU$");
  double sum = 0;
  // All four words of the list are in the ranking, so their probabilities must sum to 1.
  for (const auto& w : r.top) sum += w.probability;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // One row a step and one column for each character of the marked word: 4 * 11 = 44 weights here.
  ASSERT_EQ(r.position_weights.size(), r.word.size() * obs.size());
  for (std::size_t t = 0; t < obs.size(); ++t) {
    double step = 0;
    for (std::size_t p = 0; p < r.word.size(); ++p) step += r.position_weights[t * r.word.size() + p];
    // The weights of a step are only bounded, not required to sum to 1.
    EXPECT_GT(step, 0.0);
    EXPECT_LE(step, 1.0 + 1e-12);
  }
  // The same for any number of threads.
  const vantrel::decode_result one = dec.decode(obs, {.top = 4, .position_weights = true, .threads = 1});
  EXPECT_EQ(one.labels, r.labels);
  // Compared without a tolerance: the number of threads may not change even the last bit.
  EXPECT_EQ(one.probability, r.probability);
}

// Word-start states that are copies of sub-state 0 are the same model in
// another spelling: the same words with the same posteriors. Labels and
// position weights name letters, never the states. (The weights themselves
// may move: the tries place a word's prior along its path by spelling.)
TEST(LearnedDecoder, WordStartStatesLikeSubStateZeroDecodeAsWithout) {
  const vantrel::word_list words = list_of({{"RU", 0.4}, {"UL", 0.2}, {"D", 0.2}, {"R9*", 0.2}, {"*RUL", 0.1}, {"U", 0.1}});
  vantrel::state_model m = vantrel::uniform_state_model(2, 0.5, 0.5, 0.3);
  // Each direction's sub-state 0 gets a different mean, from 0 to 0.35, so a word-start state used
  // for the wrong direction would change the posteriors.
  for (int d = 0; d < 8; ++d) m.direction(d, 0).mean_offset = 0.05 * d;
  m.direction(vantrel::direction_index('U'), 0).turn_sigma = 0.7;
  vantrel::state_model with = m;
  // Taken after the offsets and the turn sigma are set, as these are copies; their order is that
  // of the directions.
  for (int d = 0; d < 8; ++d) with.word_starts.push_back(m.direction(d, 0));
  const vantrel::decoder without_starts(words.get(), learned(m));
  const vantrel::decoder with_starts(words.get(), learned(with));
  for (const std::vector<double>& obs : std::vector<std::vector<double>>{
           {0.1, 0.0, -0.1, 1.5, 1.6, 1.7}, {1.6, 1.5, 3.1, 3.2, 3.0}, {0, 0.8, 0.7, 3, 0.5, 2, 1, 1, 1}}) {
    // Covers both ways of decoding, as position weights need the full passes and a decode without
    // them can do with less.
    for (bool weights : {false, true}) {
      const vantrel::decode_result a = without_starts.decode(obs, {.top = 6, .position_weights = weights});
      const vantrel::decode_result b = with_starts.decode(obs, {.top = 6, .position_weights = weights});
      EXPECT_EQ(a.word, b.word);
      EXPECT_NEAR(a.probability, b.probability, 1e-12);
      std::map<std::string, double> posterior;
      // Keyed by word, so that words of nearly equal weight may be ranked in either order. All six
      // words are asked for; a word missing from one ranking would make at() throw.
      for (const vantrel::word_probability& w : a.top) posterior[w.word] = w.probability;
      ASSERT_EQ(a.top.size(), b.top.size());
      for (const vantrel::word_probability& w : b.top) EXPECT_NEAR(posterior.at(w.word), w.probability, 1e-12) << w.word;
      EXPECT_EQ(b.labels.size(), obs.size());
      EXPECT_EQ(b.labels.find_first_not_of(b.word), std::string::npos) << b.labels;
      ASSERT_EQ(b.position_weights.size(), weights ? b.word.size() * obs.size() : 0u);
    }
  }
}

// Without position weights a learned model labels from the backward pass
// alone; the word, its weight, the ranking and the labels are those of the
// full passes, whatever the threads (seeded words over every direction, and
// strokes tracing them, some so long that rows along a path not scaled at
// every step would underflow).
TEST(LearnedDecoder, LabelsFromTheBackwardPassAloneAreThoseOfTheFullPasses) {
  // The engine's numbers are fixed by the C++ standard, but those of normal_distribution are not:
  // another standard library may draw other offsets and noise from the same seed.
  std::mt19937 random(7);
  const std::string directions = "R9U7L1D3";
  std::map<std::string, double> weights;
  for (int w = 0; w < 300; ++w) {
    std::string word;
    // The length, 1 to 5 letters, is drawn once, before the letters.
    for (int k = 1 + static_cast<int>(random() % 5); k > 0; --k) word += directions[random() % 8];
    // A word drawn twice keeps its later weight, so there may be fewer than 300 words. Weights run
    // from 1 to 100 before they are divided by their total.
    weights[word] = 1.0 + static_cast<double>(random() % 100);
  }
  double total = 0;
  for (const auto& [word, weight] : weights) total += weight;
  vantrel::testing::word_pairs entries;
  for (const auto& [word, weight] : weights) entries.emplace_back(word, weight / total);
  const vantrel::word_list words = list_of(entries);
  vantrel::state_model m = vantrel::uniform_state_model(3, 0.5, 0.5, 0.3);
  std::normal_distribution<double> offset(0.0, 0.2);
  for (int d = 0; d < 8; ++d)
    for (int k = 0; k < 3; ++k) m.direction(d, k).mean_offset = offset(random);
  m.direction(vantrel::direction_index('D'), 1).turn_sigma = 0.6;
  const vantrel::decoder dec(words.get(), learned(m));
  std::normal_distribution<double> noise(0.0, 0.3);
  for (int stroke = 0; stroke < 40; ++stroke) {
    const std::string& word = entries[random() % entries.size()].first;
    // The last four strokes take 400 samples a letter, up to 2000 for a word of five, which are
    // the long ones meant above.
    const int per_letter = stroke < 36 ? 4 : 400;
    std::vector<double> obs;
    // A letter's angle is its index in `directions` times pi / 4, so that string must keep the
    // order of the model's directions. U, at index 2, gives 1.571. Later letters pass pi, which
    // the densities wrap.
    for (char c : word)
      for (int j = 0; j < per_letter; ++j) obs.push_back(0.785398 * static_cast<double>(directions.find(c)) + noise(random));
    // The reference for both runs below: asking for position weights is what calls for the full
    // passes, on a single thread here.
    const vantrel::decode_result full = dec.decode(obs, {.top = 3, .position_weights = true, .threads = 1});
    for (int threads : {1, 4}) {
      const vantrel::decode_result fast = dec.decode(obs, {.top = 3, .threads = threads});
      EXPECT_EQ(fast.word, full.word) << word;
      EXPECT_EQ(fast.probability, full.probability) << word;
      EXPECT_EQ(fast.labels, full.labels) << word;
      ASSERT_EQ(fast.top.size(), full.top.size());
      for (std::size_t i = 0; i < fast.top.size(); ++i) EXPECT_EQ(fast.top[i].probability, full.top[i].probability);
      EXPECT_TRUE(fast.position_weights.empty());
    }
  }
}

// Live guesses run over the states too and name words and letters; with
// one state a letter they are the standard model's.
TEST(LearnedDecoder, LiveGuessesNameWordsAndLetters) {
  const vantrel::word_list words = list_of({{"RU", 1}, {"UL", 1}, {"D", 1}, {"LD", 1}});
  const std::vector<double> so_far{0.1, 0.0, -0.1, 0.05, 0.0, 1.5, 1.6};
  // Has the same sigma and shares as the one-state model on the next line; the two are compared
  // only because these numbers agree.
  const vantrel::decoder standard(words.get(), {.sigma = 0.4, .advance_root = 0.5, .advance = 0.4});
  const vantrel::decoder one(words.get(), learned(vantrel::uniform_state_model(1, 0.4, 0.5, 0.4)));
  const std::vector<vantrel::live_guess> expected = vantrel::live_guesses(standard, so_far, 0);
  const std::vector<vantrel::live_guess> got = vantrel::live_guesses(one, so_far, 0);
  // Both lists are indexed by the size of `got` below, so a difference in size must stop the test
  // here.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].word, expected[i].word);
    EXPECT_NEAR(got[i].probability, expected[i].probability, 1e-12);
    EXPECT_EQ(got[i].letter, expected[i].letter);
  }
  // Three sub-states, and the same with word-start states.
  vantrel::state_model three = vantrel::uniform_state_model(3, 0.4, 0.5, 0.4);
  vantrel::state_model with_starts = three;
  // In a uniform model all directions have equal states, so the one of R serves for all eight.
  with_starts.word_starts.assign(8, three.direction(0, 0));
  for (const vantrel::state_model& m : {three, with_starts}) {
    const vantrel::decoder dec(words.get(), learned(m));
    const std::vector<vantrel::live_guess> guesses = vantrel::live_guesses(dec, so_far, 0);
    // With 0 as the last argument a guess is expected for each of the four words.
    ASSERT_EQ(guesses.size(), 4u);
    EXPECT_EQ(guesses[0].word, "^RU$");
    EXPECT_EQ(guesses[0].letter, 2);  // drawing the U
    for (const vantrel::live_guess& g : guesses) {
      EXPECT_EQ(g.word.find_first_not_of("^RULD$"), std::string::npos) << g.word;  // no state symbols
      // The letter is an index into the marked word and not into its states, of which there are
      // three a letter. In "^RU$" index 0 is the start marker, so the U is 2.
      EXPECT_LT(g.letter, static_cast<int>(g.word.size()));
    }
  }
}

// expand_word copies a character it does not know, so the X would pass through the spelling; it is
// the decoder's constructor that has to refuse it.
TEST(LearnedDecoder, RefusesWordsWithCharactersItHasNoStateFor) {
  EXPECT_THROW(vantrel::decoder(list_of({{"RX", 1}}).get(), learned(vantrel::uniform_state_model(2, 0.5, 0.5, 0.2))),
               std::invalid_argument);
}

// Every density is e^-9800 or less at these angles, which no double holds;
// scaled by the largest, the tables still sum to 1 and the stroke decodes.
TEST(LearnedDecoder, NarrowDensitiesFarFromEveryAngleStillDecode) {
  const vantrel::word_list words = list_of({{"R", 1}, {"U", 1}});
  vantrel::state_model m = vantrel::uniform_state_model(2, 0.005, 0.5, 0.3);
  // The markers must be as narrow as the letters. Left at their wide sigma they would have by far
  // the largest density, and scaled by it every letter's would come to 0.
  m.start.sigma = 0.005;
  m.end.sigma = 0.005;
  const vantrel::decoder dec(words.get(), learned(m));
  // R's exponent is 0.7^2 / (2 * 0.005^2) = 9800 and U's, 0.871 away, is about 15166. Even after
  // scaling, U is e^-5366 of R at a sample, which is 0 in a double; hence the exact 1.0 expected
  // below.
  const vantrel::decode_result r = dec.decode(std::vector<double>{0.7, 0.7, 0.7, 0.7, 0.7});
  EXPECT_TRUE(r.fits);
  EXPECT_EQ(r.word, "^R$");  // 0.7 is nearer R (0) than U (1.57)
  EXPECT_EQ(r.probability, 1.0);
}

}  // namespace
