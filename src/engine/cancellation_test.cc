#include "vantrel/cancellation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "flat_trie.h"
#include "same_result.h"
#include "trie_fixture.h"
#include "vantrel/decoder_index.h"
#include "vantrel/decoder.h"
#include "vantrel/state_model.h"

namespace {

using vantrel::cancellation;
using vantrel::decode_cancelled;
using vantrel::decode_options;
using vantrel::decode_result;
using vantrel::decoder;
using vantrel::testing::expect_same_result;

// 2000 words of up to 7 letters: enough for the passes to take several
// threads and for long strokes to leave the kept rows for checkpoints.
vantrel::word_list many_words() { return vantrel::testing::list_of(vantrel::testing::seeded_words(5, 2000, 7)); }

std::vector<double> stroke(int samples) {
  std::mt19937 random(9);
  std::normal_distribution<double> angle(0.0, 2.0);
  std::vector<double> angles(samples);
  for (double& a : angles) a = angle(random);
  return angles;
}

vantrel::model_settings learned() {
  vantrel::model_settings s;
  s.states = std::make_shared<const vantrel::state_model>(vantrel::uniform_state_model(2, 0.6, 0.5, 0.2));
  return s;
}

struct route_case {
  const char* what;
  bool learned;
  int samples;
  decode_options options;
};

// One stroke for each way a decode can go: the passes alone, the labels
// without totals, the kept rows, the checkpoints, a learned model's groups
// and its kept rows, on one thread and on several.
const std::vector<route_case>& route_cases() {
  static const std::vector<route_case> cases = {
      {"standard, labels from the passes' totals", false, 60, {.top = 3}},
      {"standard, two threads", false, 300, {.top = 3, .threads = 2}},
      {"standard, no labels", false, 60, {.top = 3, .labels = false}},
      {"standard, kept rows", false, 60, {.position_weights = true, .threads = 1}},
      {"standard, kept rows on four threads", false, 200, {.position_weights = true, .threads = 4}},
      {"standard, checkpoints on four threads", false, 1500, {.position_weights = true, .threads = 4}},
      {"standard, checkpoints on one thread", false, 1500, {.position_weights = true, .threads = 1}},
      {"learned, groups", true, 60, {.top = 3, .threads = 4}},
      {"learned, kept rows", true, 60, {.position_weights = true, .threads = 2}},
  };
  return cases;
}

// A cancellation never asked changes nothing; one asked before the decode
// starts stops it on every route, threads included, with no thread left
// waiting for rows that will not come.
TEST(Cancellation, NeverAskedChangesNothingAndAskedStopsEveryRoute) {
  const vantrel::word_list words = many_words();
  const decoder standard(words.get());
  const decoder learned_model(words.get(), learned());
  for (const route_case& c : route_cases()) {
    SCOPED_TRACE(c.what);
    const decoder& dec = c.learned ? learned_model : standard;
    const std::vector<double> angles = stroke(c.samples);
    const decode_result plain = dec.decode(angles, c.options);
    cancellation unasked;
    decode_options watched = c.options;
    watched.cancel = &unasked;
    expect_same_result(dec.decode(angles, watched), plain);

    cancellation asked;
    asked.cancel();
    watched.cancel = &asked;
    EXPECT_THROW(dec.decode(angles, watched), decode_cancelled);
    // The decoder's workspaces are still good for the next stroke.
    expect_same_result(dec.decode(angles, c.options), plain);
  }
}

// A deadline that passes while the passes run, on one thread or several,
// ends the decode with the exception and leaves no thread waiting for rows.
TEST(Cancellation, ADeadlineStopsALongDecode) {
  const vantrel::word_list words = many_words();
  const decoder dec(words.get());
  const std::vector<double> angles = stroke(30000);
  for (const decode_options& options :
       {decode_options{.threads = 2}, decode_options{.labels = false},
        decode_options{.position_weights = true, .threads = 4}}) {
    cancellation stop;
    stop.cancel_at(cancellation::clock::now() + std::chrono::milliseconds(20));
    decode_options watched = options;
    watched.cancel = &stop;
    EXPECT_THROW(dec.decode(angles, watched), decode_cancelled);
  }
}

// Where the passes look: once asked, a step does no work and hands on a
// zero row, so a pass runs out at once with every row it writes written.
TEST(Cancellation, AWalkerStepsWithoutWorkOnceAsked) {
  const vantrel::word_list words = many_words();
  const vantrel::flat_trie trie = vantrel::flatten_trie(vantrel::make_decoder_index(words.get())->tables().prefix, 0.5, 0.1);
  const std::vector<double> angles = stroke(3);
  std::vector<double> start(trie.size(), 0.0);
  start[0] = 1.0;
  std::vector<double> unwatched_row(trie.size()), watched_row(trie.size(), 7.0);
  vantrel::trie_walker unwatched(trie, angles, vantrel::likelihood_model(0.6));
  vantrel::trie_walker watched(trie, angles, vantrel::likelihood_model(0.6));
  cancellation stop;
  watched.watch(&stop);
  unwatched.start(start.data(), 0);
  watched.start(start.data(), 0);
  unwatched.step(unwatched_row.data(), 1);
  watched.step(watched_row.data(), 1);
  EXPECT_EQ(watched_row, unwatched_row);
  EXPECT_EQ(watched.total(), unwatched.total());
  stop.cancel();
  watched.step(watched_row.data(), 2);
  EXPECT_EQ(watched_row, std::vector<double>(trie.size(), 0.0));
  EXPECT_EQ(watched.total(), 0.0);
}

TEST(Cancellation, TellsWhenItIsAsked) {
  cancellation c;
  EXPECT_FALSE(c.requested());
  c.cancel_at(cancellation::clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(c.requested());
  c.cancel_at(cancellation::clock::now() - std::chrono::milliseconds(1));
  EXPECT_TRUE(c.requested());
  cancellation d;
  d.cancel();
  EXPECT_TRUE(d.requested());
  EXPECT_STREQ(decode_cancelled().what(), "the decode was cancelled");
}

}  // namespace
