// The decoder's labels without position weights, made from the best word's
// own products and step 0's total alone, against best_string and
// best_labels, and against the decoder's own labels from every step's total
// (asked for with position weights) where the settings are not the
// reference's; and the cases where the products cannot decide, which must
// run the passes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decoder_internals.h"
#include "label_without_total.h"
#include "random_word_lists.h"
#include "same_result.h"
#include "trie_fixture.h"
#include "vantrel/decoder.h"
#include "vantrel/state_model.h"
#include "vantrel/vantrel.h"

namespace vantrel {
namespace {

using testing::case_source;
using testing::generated_words;
using testing::normalised_list;
using testing::expect_same_choice;
using testing::same_bits;

// The decode without position weights against the one with them, on one
// thread and on several.
void expect_labels_match_exact_path(const decoder& dec, const std::vector<double>& angles) {
  const decode_result exact = dec.decode(angles, {.top = 4, .position_weights = true, .threads = 1});
  for (int threads : {1, 2, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    expect_same_choice(exact, dec.decode(angles, {.top = 4, .threads = threads}));
  }
}

// The word and labels best_string and best_labels give.
void expect_labels_match_reference(const word_list& dist, const std::vector<double>& angles) {
  prefix_tree prefix = make_prefix_tree(dist.get());
  prefix_tree suffix = make_suffix_tree(dist.get());
  unification_relation rel = unify(prefix, suffix);
  std::vector<double> obs = angles;
  messages msgs = generate_msgs(obs.data(), static_cast<int>(obs.size()), prefix, suffix);
  double probability = 0;
  const std::string word = best_string(msgs, rel, obs.data(), &probability);  // the relation's own string
  std::string labels(obs.size(), '?');
  best_labels(msgs, rel, obs.data(), labels.data());
  const decode_result got = decoder(dist.get()).decode(angles, {.threads = 1});
  EXPECT_EQ(got.word, word);
  EXPECT_TRUE(same_bits(got.probability, probability));
  EXPECT_EQ(got.labels, labels);
  free_messages(msgs);
  free_unification(rel);
  free_tree(prefix);
  free_tree(suffix);
}

// A stroke that reads the same both ways, and words that do too: the
// forward and backward rows mirror each other, so own products tie or
// nearly tie.
std::vector<double> palindromic(std::vector<double> half) {
  std::vector<double> out = half;
  out.insert(out.end(), half.rbegin(), half.rend());
  return out;
}

TEST(LabelDifferential, RandomCasesAgainstTheStepByStepOperations) {
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    case_source source(seed);
    generated_words words = source.words(seed % 3 == 0 ? 40 : 10, 6);
    if (seed % 4 == 0) {
      for (std::string& w : words.words) w += std::string(w.rbegin(), w.rend());
    }
    const int T = 1 + source.below(seed % 5 == 0 ? 60 : 16);
    const std::vector<double> angles = seed % 4 == 0 ? palindromic(source.angles((T + 1) / 2)) : source.angles(T);
    SCOPED_TRACE(testing::describe(words) + " T=" + std::to_string(angles.size()));
    const word_list dist = normalised_list(words);
    expect_labels_match_reference(dist, angles);
    expect_labels_match_exact_path(decoder(dist.get()), angles);
  }
}

// Other settings, and ones under which no stroke fits: densities so narrow
// that every likelihood but the nearest direction's is 0, or 0 throughout.
TEST(LabelDifferential, OtherSettingsAgainstTheExactPath) {
  const std::vector<model_settings> settings = {
      {.sigma = 0.05}, {.sigma = 1e-300}, {.sigma = 0.3, .advance_root = 1.0, .advance = 1.0},
      {.sigma = 4.0, .advance_root = 0.01, .advance = 0.001}};
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    case_source source(seed);
    const word_list dist = normalised_list(source.words(12, 5));
    const std::vector<double> angles = source.angles(1 + source.below(20));
    for (const model_settings& s : settings) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " sigma " + std::to_string(s.sigma));
      expect_labels_match_exact_path(decoder(dist.get(), s), angles);
    }
  }
}

TEST(LabelDifferential, LearnedModelAgainstTheExactPath) {
  model_settings s;
  s.states = std::make_shared<state_model>(uniform_state_model(3, 0.4, 0.5, 0.3));
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    case_source source(seed);
    generated_words words = source.words(10, 4);
    for (std::string& w : words.words) std::erase(w, '*');
    std::erase_if(words.words, [](const std::string& w) { return w.empty(); });
    words.weights.resize(words.words.size());
    if (words.words.empty()) continue;
    const word_list dist = normalised_list(words);
    SCOPED_TRACE(testing::describe(words));
    expect_labels_match_exact_path(decoder(dist.get(), s), source.angles(2 + source.below(30)));
  }
}

// Up to `spread` apart, relative to the larger.
void expect_close(double want, double got, double spread) {
  EXPECT_LE(std::fabs(want - got), spread * std::max(std::fabs(want), std::fabs(got))) << want << " " << got;
}

// A learned model's words over groups of its suffix trie, each group's
// backward pass normalised by its own totals: the word, the ranking and the
// labels are the exact path's, the weights within rounding_spread of its,
// and the same bits on any number of threads and without labels.
void expect_groups_match_exact_path(const decoder& dec, const std::vector<double>& angles) {
  const decode_result exact = dec.decode(angles, {.top = 4, .position_weights = true, .threads = 1});
  const decode_result one = dec.decode(angles, {.top = 4, .threads = 1});
  // The products' spread, and the sum over every word's in either path.
  const double spread = rounding_spread(static_cast<int>(angles.size())) + dec.num_words() * DBL_EPSILON;
  EXPECT_EQ(exact.word, one.word);
  EXPECT_EQ(exact.labels, one.labels);
  EXPECT_EQ(exact.fits, one.fits);
  expect_close(exact.probability, one.probability, spread);
  ASSERT_EQ(exact.top.size(), one.top.size());
  for (std::size_t k = 0; k < exact.top.size(); ++k) {
    EXPECT_EQ(exact.top[k].entry, one.top[k].entry);
    expect_close(exact.top[k].probability, one.top[k].probability, spread);
  }
  for (int threads : {2, 4, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    expect_same_choice(one, dec.decode(angles, {.top = 4, .threads = threads}));
  }
  decode_result unlabelled = dec.decode(angles, {.top = 4, .threads = 3, .labels = false});
  unlabelled.labels = one.labels;
  expect_same_choice(one, unlabelled);
}

// Seeded words of `shortest` to 10 directions (no '*'), spelled in three
// sub-states a letter: from 5,000 words of 6 or more, a suffix trie of
// several groups.
generated_words grouped_words(int count, int shortest, std::uint64_t seed) {
  case_source source(seed);
  generated_words words;
  for (int i = 0; i < count; ++i) {
    std::string w(shortest + source.below(11 - shortest), 'R');
    for (char& c : w) c = "R9U7L1D3"[source.below(8)];
    words.words.push_back(w);
    words.weights.push_back(1 + source.below(5));
  }
  return words;
}

// Angles tracing `word`, `per_letter` samples a letter, with seeded noise.
std::vector<double> tracing(const std::string& word, int per_letter, case_source& source) {
  std::vector<double> angles;
  for (char c : word)
    for (int j = 0; j < per_letter; ++j)
      angles.push_back(0.785398 * static_cast<double>(std::string("R9U7L1D3").find(c)) +
                       0.3 * (source.below(2001) - 1000) / 1000.0);
  return angles;
}

TEST(LabelDifferential, LearnedModelInGroupsAgainstTheExactPath) {
  state_model m = uniform_state_model(3, 0.5, 0.5, 0.3);
  for (int d = 0; d < 8; ++d)
    for (int k = 0; k < 3; ++k) m.direction(d, k).mean_offset = 0.05 * (d - k);
  m.direction(2, 1).turn_sigma = 0.6;
  model_settings s;
  s.states = std::make_shared<state_model>(m);
  const word_list dist = normalised_list(grouped_words(5000, 6, 3));
  const decoder dec(dist.get(), s);
  ASSERT_EQ(decoder_internals::suffix_groups(dec), 3);  // dealt out unevenly to 2 threads
  case_source source(5);
  for (int stroke = 0; stroke < 14; ++stroke) {
    const std::string word = dist.get().strings[source.below(dist.size())];
    const std::vector<double> angles = stroke < 7    ? tracing(word, 5, source)
                                       : stroke < 13 ? source.angles(2 + source.below(60))
                                                     : tracing(word, 40, source);
    SCOPED_TRACE(word + " T=" + std::to_string(angles.size()));
    expect_groups_match_exact_path(dec, angles);
  }
  EXPECT_EQ(decoder_internals::whole_trie_passes(dec), 0);
  // A stroke too short for every word: nothing fits, on either path.
  expect_groups_match_exact_path(dec, {0.0});
}

// Two words the stroke cannot tell apart (the states of R and U, and '*',
// all take the uniform density): the best word is a tie, and the whole
// trie's pass decides it, bit for bit the exact path's.
TEST(LabelDifferential, LearnedModelInGroupsHandsATieToTheWholeTrie) {
  state_model m = uniform_state_model(3, 0.5, 0.5, 0.3);
  for (int k = 0; k < 3; ++k) m.direction(direction_index('R'), k).sigma = m.direction(direction_index('U'), k).sigma = 100;
  model_settings s;
  s.states = std::make_shared<state_model>(m);
  generated_words words = grouped_words(5000, 6, 9);
  words.words.insert(words.words.end(), {"LR", "LU", "L*"});
  words.weights.insert(words.weights.end(), {500, 500, 500});
  const word_list dist = normalised_list(words);
  const decoder dec(dist.get(), s);
  ASSERT_GE(decoder_internals::suffix_groups(dec), 2);
  const std::vector<double> angles = {3.1, 3.2, 3.1, 3.15, 3.1, 0.1, 0.0, -0.1, 0.05, 0.0};
  expect_labels_match_exact_path(dec, angles);
  EXPECT_GT(decoder_internals::whole_trie_passes(dec), 0);
  const decode_result unlabelled = dec.decode(angles, {.top = 4, .threads = 4, .labels = false});
  const decode_result exact = dec.decode(angles, {.top = 4, .position_weights = true, .threads = 1});
  EXPECT_EQ(unlabelled.word, exact.word);
  EXPECT_TRUE(same_bits(unlabelled.probability, exact.probability));
}

// Small word lists, down to one word, are one group: the whole trie's pass.
TEST(LabelDifferential, LearnedModelOnFewWordsIsOneGroup) {
  model_settings s;
  s.states = std::make_shared<state_model>(uniform_state_model(3, 0.4, 0.5, 0.3));
  for (int count : {1, 18}) {
    const word_list dist = normalised_list(grouped_words(count, 2, 11));
    const decoder dec(dist.get(), s);
    EXPECT_EQ(decoder_internals::suffix_groups(dec), 1);
    case_source source(count);
    expect_labels_match_exact_path(dec, tracing(dist.get().strings[0], 4, source));
    expect_labels_match_exact_path(dec, source.angles(30));
  }
}

// Large enough that the passes run on two threads (and the exact path on
// several), at a live-input length and a long one.
TEST(LabelDifferential, ManyWordsOnOneThreadAndSeveral) {
  const word_list dist = normalised_list(testing::many_words());
  const decoder dec(dist.get());
  for (int T : {47, 400}) expect_labels_match_exact_path(dec, case_source(T).angles(T));
  EXPECT_EQ(decoder_internals::exact_fallbacks(dec), 0);
  // Several decodes at once, each with a workspace of its own, after
  // strokes of other lengths have used the workspaces.
  std::vector<std::vector<double>> strokes;
  for (int T : {47, 12, 90, 1, 47}) strokes.push_back(case_source(200 + T).angles(T));
  std::vector<decode_result> results(strokes.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    threads.emplace_back([&, k] { results[k] = dec.decode(strokes[k], {.top = 4, .threads = 1 + static_cast<int>(k % 2)}); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    expect_same_choice(dec.decode(strokes[k], {.top = 4, .position_weights = true, .threads = 1}), results[k]);
  }
}

// Where the bound on the total does not hold, a step with weight must ask
// for its total: weights taken as given far above 1 (rows far above 1, and
// a bound that overflows), or a negative one (products of either sign).
// Where every product is 0 or not finite, the products decide alone.
TEST(LabelDifferential, FallsBackWhereTheProductsCannotDecide) {
  struct fallback_case {
    const char* what;
    testing::word_pairs words;
    double sigma;
    std::vector<double> angles;
    bool falls_back;
  };
  const std::vector<double> worked = {0.1, 0.0, -0.1, 1.5, 1.6, 1.7};
  const std::vector<fallback_case> cases = {
      {"the worked example", {{"RU", 0.5}, {"UL", 0.25}, {"D", 0.25}}, 1.0, worked, false},
      {"a palindromic word and stroke: two own products a rounding apart",
       {{"RRRR", 1.0 / 9}, {"RR", 8.0 / 9}},
       1.0,
       {0.014068392121395391, 5.5339246947794241, 0.70365985075801551, 5.0566521596275971, 3.8713575345560614,
        5.5212255538125188, 1.5630322505113972, 5.5212255538125188, 3.8713575345560614, 5.0566521596275971,
        0.70365985075801551, 5.5339246947794241, 0.014068392121395391},
       true},
      {"weights far above 1", {{"RU", 1e200}, {"UL", 1e200}, {"D", 1e200}}, 1.0, worked, true},
      {"a negative weight", {{"RU", 2}, {"RD", -1}, {"L", 0.5}}, 1.0, {0, 4.7, 4.7, 3.1, 0.0}, true},
      {"every likelihood 0", {{"RU", 0.5}, {"UL", 0.5}}, 1e-300, {0.4, 0.4, 1.9, 1.9}, false},
      {"a stroke too short for every word", {{"RUL", 0.5}, {"DDD", 0.5}}, 1.0, {0.0, 0.1}, false},
  };
  for (const fallback_case& c : cases) {
    SCOPED_TRACE(c.what);
    const word_list dist = testing::list_of(c.words);
    const decoder dec(dist.get(), {.sigma = c.sigma});
    expect_labels_match_exact_path(dec, c.angles);
    EXPECT_EQ(decoder_internals::exact_fallbacks(dec) > 0, c.falls_back);
    if (c.sigma == 1.0) expect_labels_match_reference(dist, c.angles);
  }
}

}  // namespace
}  // namespace vantrel
