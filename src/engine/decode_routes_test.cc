#include "decode_routes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder_internals.h"
#include "label_without_total.h"
#include "same_result.h"
#include "trie_fixture.h"
#include "vantrel/state_model.h"

namespace vantrel {
namespace {

using testing::expect_same_result;

constexpr std::array kRoutes = {decode_route::groups,           decode_route::best_word_only,
                                decode_route::streamed,         decode_route::streamed_learned,
                                decode_route::kept_rows,        decode_route::checkpoints};
static_assert(kRoutes.size() == kDecodeRoutes);

const char* name_of(decode_route route) {
  constexpr std::array<const char*, kDecodeRoutes> names = {"groups",           "best_word_only", "streamed",
                                                            "streamed_learned", "kept_rows",      "checkpoints"};
  return names[static_cast<int>(route)];
}

word_list random_words(unsigned seed, int count, int longest) {
  return testing::list_of(testing::seeded_words(seed, count, longest));
}

// Mostly near the eight directions, so that neighbouring words come close.
std::vector<double> random_stroke(std::mt19937& random, int samples) {
  std::normal_distribution<double> off(0.0, 0.3);
  std::vector<double> angles(samples);
  for (double& a : angles) a = static_cast<double>(random() % 8) * 0.7853981633974483 + off(random);
  return angles;
}

model_settings learned() {
  model_settings s;
  s.states = std::make_shared<const state_model>(uniform_state_model(2, 0.6, 0.5, 0.2));
  return s;
}

// A learned model whose R and U states, and '*', all take the uniform density.
model_settings learned_with_r_and_u_alike() {
  state_model m = uniform_state_model(3, 0.5, 0.5, 0.3);
  for (int k = 0; k < 3; ++k) m.direction(direction_index('R'), k).sigma = m.direction(direction_index('U'), k).sigma = 100;
  model_settings s;
  s.states = std::make_shared<const state_model>(m);
  return s;
}

// Words enough for several groups (over 9, D and 3 only, so that they stay
// behind), and three the tied stroke cannot tell apart.
word_list tied_words() {
  testing::word_pairs pairs = testing::seeded_words(9, 20000, 10, "9D3", false);
  for (const char* tied : {"LR", "LU", "L*"}) pairs.emplace_back(tied, 500.0);
  return testing::list_of(pairs);
}

// A learned model over the tied words, in several groups; built once.
const decoder& learned_in_groups() {
  static const word_list words = tied_words();
  static const decoder dec(words.get(), learned_with_r_and_u_alike());
  return dec;
}

const std::vector<double> kTiedStroke = {3.1, 3.2, 3.1, 3.15, 3.1, 0.1, 0.0, -0.1, 0.05, 0.0};

// decode() takes the route its options and stroke call for, and that route
// alone finishes it.
TEST(DecodeRoutes, EachIsTakenWhereItsCaseCallsForIt) {
  const word_list many = random_words(5, 2000, 7);
  const word_list few = testing::list_of({{"RU", 2}, {"UL", 1}, {"D", 1}});
  const decoder standard(many.get());
  const decoder small(few.get());
  const decoder learned_model(many.get(), learned());
  // Words the stroke cannot tell apart (R and U take the uniform density):
  // a tie the groups hand to the whole trie's pass.
  const decoder& learned_tie = learned_in_groups();
  struct route_case {
    decode_route route;
    const decoder& dec;
    int samples;
    decode_options options;
  };
  const std::vector<route_case> cases = {
      {decode_route::groups, learned_model, 60, {.top = 3, .threads = 2}},
      {decode_route::best_word_only, standard, 60, {.top = 3, .labels = false}},
      {decode_route::streamed, standard, 60, {.top = 3}},
      {decode_route::streamed_learned, learned_tie, 0, {.top = 4, .threads = 4}},
      {decode_route::kept_rows, small, 60, {.top = 3, .position_weights = true}},
      {decode_route::checkpoints, standard, 1500, {.position_weights = true, .threads = 4}},
  };
  std::mt19937 random(3);
  for (const route_case& c : cases) {
    SCOPED_TRACE(name_of(c.route));
    std::array<long long, kDecodeRoutes> before{};
    for (decode_route r : kRoutes) before[static_cast<int>(r)] = decoder_internals::route_count(c.dec, r);
    c.dec.decode(c.samples > 0 ? random_stroke(random, c.samples) : kTiedStroke, c.options);
    for (decode_route r : kRoutes)
      EXPECT_EQ(decoder_internals::route_count(c.dec, r) - before[static_cast<int>(r)], r == c.route ? 1 : 0)
          << name_of(r);
  }
}

// The exact routes give the same bits, whichever decode() would take: on
// seeded word lists and strokes, with ties and near ties between
// neighbouring directions, on one thread and several.
TEST(DecodeRoutes, TheExactRoutesGiveTheSameBits) {
  std::mt19937 random(17);
  for (int list = 0; list < 6; ++list) {
    const word_list words = random_words(100 + list, list < 3 ? 30 : 600, 1 + list % 5);
    for (const model_settings& settings : {model_settings{}, learned()}) {
      const decoder dec(words.get(), settings);
      for (int stroke = 0; stroke < 4; ++stroke) {
        const std::vector<double> angles = random_stroke(random, 1 + static_cast<int>(random() % 80));
        for (const decode_options& options : {decode_options{.top = 5, .threads = 1},
                                              decode_options{.top = 5, .position_weights = true, .threads = 3}}) {
          SCOPED_TRACE(std::to_string(list) + (settings.states ? " learned" : " standard") + " stroke " +
                       std::to_string(stroke) + (options.position_weights ? " weights" : ""));
          const decode_result kept = *decoder_internals::decode_by(dec, angles, options, decode_route::kept_rows);
          expect_same_result(*decoder_internals::decode_by(dec, angles, options, decode_route::checkpoints), kept);
          if (options.position_weights) continue;  // the routes below make none
          if (!settings.states) {
            // The streamed route defers to the others wherever it could differ.
            const std::optional<decode_result> streamed =
                decoder_internals::decode_by(dec, angles, options, decode_route::streamed);
            if (streamed) expect_same_result(*streamed, kept);
          }
          decode_options ranking = options;
          ranking.labels = false;
          decode_result best = *decoder_internals::decode_by(dec, angles, ranking, decode_route::best_word_only);
          best.labels = kept.labels;
          expect_same_result(best, kept);
        }
      }
    }
  }
}

// A learned model's groups give the whole trie's word, ranking and labels
// where they decide, and weights within the rounding they allow for.
TEST(DecodeRoutes, ALearnedModelsGroupsDecideAsTheWholeTrie) {
  std::mt19937 random(29);
  const decoder& dec = learned_in_groups();
  ASSERT_GT(decoder_internals::suffix_groups(dec), 1);
  int decided = 0;
  for (int stroke = 0; stroke < 8; ++stroke) {
    const std::vector<double> angles = random_stroke(random, 2 + static_cast<int>(random() % 40));
    const decode_options options{.top = 4, .threads = 2};
    const std::optional<decode_result> groups = decoder_internals::decode_by(dec, angles, options, decode_route::groups);
    if (!groups) continue;
    ++decided;
    const decode_result whole = *decoder_internals::decode_by(dec, angles, options, decode_route::kept_rows);
    EXPECT_EQ(groups->word, whole.word);
    EXPECT_EQ(groups->labels, whole.labels);
    const double spread = 4 * rounding_spread(static_cast<int>(angles.size()));
    EXPECT_NEAR(groups->probability, whole.probability, spread * whole.probability);
    ASSERT_EQ(groups->top.size(), whole.top.size());
    for (std::size_t k = 0; k < whole.top.size(); ++k) EXPECT_EQ(groups->top[k].entry, whole.top[k].entry);
  }
  EXPECT_GE(decided, 3);  // the others are near ties, which the whole trie decides
}

}  // namespace
}  // namespace vantrel
