#include "vantrel/decoder.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "trie_fixture.h"

namespace {

using vantrel::testing::built_tries;
using vantrel::testing::list_of;

// The step-by-step messages of a stroke, released at the end.
struct owned_messages {
  messages m;
  ~owned_messages() { free_messages(m); }
};

TEST(DecoderTest, AgreesWithTheNamedOperations) {
  const vantrel::testing::word_pairs words = {{"RU", 0.4}, {"UL", 0.2}, {"D", 0.2}, {"R9*", 0.2}, {"RUL", 0}};
  const vantrel::decoder dec(list_of(words).get());
  built_tries t{words};
  const std::vector<std::vector<double>> strokes = {
      {0.1, 0.0, -0.1, 1.5, 1.6, 1.7}, {0}, {0, 4.7, 0}, {0, 0.8, 0.7, 3, 0.5, 2, 1, 1, 1}};
  for (std::vector<double> obs : strokes) {
    owned_messages msgs{generate_msgs(obs.data(), static_cast<int>(obs.size()), t.prefix, t.suffix)};
    double prob = 0;
    const std::string word = best_string(msgs.m, t.rel, obs.data(), &prob);
    std::string labels(obs.size(), '?');
    best_labels(msgs.m, t.rel, obs.data(), labels.data());
    const vantrel::decode_result r = dec.decode(obs, {.top = 10, .position_weights = true});
    EXPECT_EQ(r.word, word);
    EXPECT_EQ(r.probability, prob);
    EXPECT_EQ(r.labels, labels);
    double sum = 0;
    for (const auto& w : r.top) sum += w.probability;
    if (prob > 0) {
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    EXPECT_EQ(r.position_weights.size(), r.word.size() * obs.size());
    // Without labels: the same ranking, from the backward pass alone.
    const vantrel::decode_result ranked = dec.decode(obs, {.top = 10, .position_weights = true, .labels = false});
    EXPECT_EQ(ranked.word, word);
    EXPECT_EQ(std::memcmp(&ranked.probability, &prob, sizeof prob), 0);
    EXPECT_EQ(ranked.fits, r.fits);
    EXPECT_TRUE(ranked.labels.empty());
    EXPECT_TRUE(ranked.position_weights.empty());
    ASSERT_EQ(ranked.top.size(), r.top.size());
    for (std::size_t k = 0; k < r.top.size(); ++k) {
      EXPECT_EQ(ranked.top[k].entry, r.top[k].entry);
      EXPECT_EQ(std::memcmp(&ranked.top[k].probability, &r.top[k].probability, sizeof(double)), 0);
    }
  }
}

TEST(DecoderTest, RefusesWhatCannotBeDecoded) {
  const vantrel::word_list none;
  EXPECT_THROW(vantrel::decoder{none.get()}, std::invalid_argument);
  const vantrel::word_list words = list_of({{"R", 1}});
  EXPECT_THROW(vantrel::decoder(words.get(), {.sigma = 0}), std::invalid_argument);
  EXPECT_THROW(vantrel::decoder(words.get(), {.advance = 1.5}), std::invalid_argument);
  EXPECT_THROW(vantrel::decoder(words.get(), {.advance_root = 0}), std::invalid_argument);
  const vantrel::decoder dec(words.get());
  EXPECT_THROW(dec.decode({}), std::invalid_argument);
  EXPECT_THROW(dec.decode(std::vector<double>{0, NAN}), std::invalid_argument);
}

// One sample cannot spell a word of three letters: no entry has weight, and
// the result says so with zeros rather than 0/0.
TEST(DecoderTest, AStrokeNoWordFitsHasZeroWeights) {
  const vantrel::decoder dec(list_of({{"RUL", 1}, {"DDD", 1}}).get());
  const vantrel::decode_result r = dec.decode(std::vector<double>{0.0}, {.top = 2, .position_weights = true});
  EXPECT_FALSE(r.fits);
  EXPECT_EQ(r.probability, 0.0);
  ASSERT_EQ(r.top.size(), 2u);
  for (const auto& w : r.top) EXPECT_EQ(w.probability, 0.0);
  for (double w : r.position_weights) EXPECT_EQ(w, 0.0);
  EXPECT_TRUE(dec.decode(std::vector<double>{0, 0, 0, 0, 0}).fits);
}

// Runs `body` on a thread with a stack of `bytes`; gtest failures inside
// are recorded as usual.
void on_stack_of(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// The tries are as deep as the longest word: building, reading and
// releasing them must not recurse once per letter, or a long word
// overflows the call stack (here a small one, 60,000 letters in 512 KiB).
TEST(DecoderTest, AWordLongerThanTheStackCouldRecurseOver) {
  on_stack_of(512 << 10, [] {
    const std::string long_word(60000, 'R');
    const vantrel::decoder dec(list_of({{long_word, 1}, {"U", 1}}).get());
    EXPECT_EQ(dec.prefix_trie().num_children, 2);
    const vantrel::decode_result r = dec.decode(std::vector<double>(6, 1.6), {.top = 2});
    ASSERT_EQ(r.top.size(), 2u);
    EXPECT_TRUE(r.fits);
    EXPECT_EQ(r.top[0].word, "^U$");
    EXPECT_EQ(r.top[1].word.size(), long_word.size() + 2);
  });
}

}  // namespace
