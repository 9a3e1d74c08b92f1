/*
 * Checks the character ranking against posteriors worked out by hand from the stroke decoder, and
 * the incremental session against full decodes of the same strokes. Small tables written inline
 * give the entries, and strokes are made of constant angles, so the nearest word is known in
 * advance. The cases cover weights, underflow, ties, the "*" stroke, stroke counts that no entry
 * has, and strokes that cannot be read.
 */
#include "vantrel/toolkit/character_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace vantrel::tool {
namespace {

// Only angles are given and the points stay empty, so the direction is exactly the one named by
// the test.
stroke straight(double angle, int samples = 12) { return {.points = {}, .angles = std::vector<double>(samples, angle)}; }

// A stroke that turns from one direction into another halfway.
stroke bent(double first, double second) {
  stroke s = straight(first, 8);
  s.angles.insert(s.angles.end(), 8, second);
  return s;
}

// Radians, counterclockwise from right with y pointing up: down is -pi/2, and down-right is -pi/4.
constexpr double kRight = 0.0, kDown = -1.5708, kLeft = 3.1416, kDownRight = -0.7854;

character_decoder decoder_of(const std::string& table) {
  // Default model settings and shape options; "t" is just the name passed along with the table
  // text.
  return character_decoder(character_table::parse(table, "t"), {}, {});
}

std::vector<stroke_reading> read_all(const character_decoder& dec, const std::vector<stroke>& strokes) {
  std::vector<stroke_reading> readings;
  for (std::size_t i = 0; i < strokes.size(); ++i) readings.push_back(dec.read_stroke(strokes[i], static_cast<int>(i)));
  return readings;
}

// p(word | stroke) straight from the stroke decoder, every word ranked;
// for "*", their mean.
std::map<std::string, double> word_posteriors(const character_decoder& dec, const stroke& s) {
  // Goes to the stroke decoder directly and not through read_stroke, so the expected values do not
  // depend on the conversion to log posteriors that is being tested.
  const decode_result r = dec.stroke_decoder().decode(s.angles, {.top = dec.stroke_decoder().num_words()});
  std::map<std::string, double> out;
  double total = 0.0;
  for (const word_probability& w : r.top) {
    // Cuts off the ^ and $ around the word, to match the bare stroke words of the table.
    out[w.word.substr(1, w.word.size() - 2)] = w.probability;
    total += w.probability;
  }
  out["*"] = total / static_cast<double>(r.top.size());
  return out;
}

TEST(CharacterDecoder, PosteriorIsTheWeightTimesTheProductOfStrokeLikelihoodsNormalisedOverItsStrokeCount) {
  // A's weight of 2 shows that weights count. F has the largest weight but one stroke, so it would
  // upset the shares if it were wrongly let in among the two-stroke entries.
  const std::string table = "A\t2\tR D\nB\t1\tR 3\nC\t1\tD R\nE\t1\tR *\nF\t5\tD\nG\t1\tR D3\n";
  const character_decoder dec = decoder_of(table);
  const std::vector<stroke> strokes = {straight(0.1), bent(-1.3, -0.9)};
  const character_result r = dec.decode(read_all(dec, strokes), 10);
  ASSERT_TRUE(r.fits);

  const std::map<std::string, double> p1 = word_posteriors(dec, strokes[0]), p2 = word_posteriors(dec, strokes[1]);
  std::map<std::string, double> expected;
  double total = 0.0;
  for (const character_entry& e : dec.table().entries()) {
    if (e.words.size() != 2) continue;
    // The plain product that the decoder forms as a sum of logs; two strokes are too few for it to
    // underflow.
    const double product =
        e.weight * p1.at(dec.table().stroke_words()[e.words[0]]) * p2.at(dec.table().stroke_words()[e.words[1]]);
    expected[e.name] = product;
    total += product;
  }
  ASSERT_EQ(r.top.size(), expected.size());  // F, of one stroke, is no candidate
  double sum = 0.0;
  for (std::size_t i = 0; i < r.top.size(); ++i) {
    const std::string& name = dec.table().entries()[r.top[i].entry].name;
    // The tolerance is relative to the expected share, so an unlikely entry is checked as strictly
    // as the best one.
    EXPECT_NEAR(r.top[i].probability, expected.at(name) / total, 1e-12 * expected.at(name) / total) << name;
    if (i > 0) {
      EXPECT_GE(r.top[i - 1].probability, r.top[i].probability);
    }
    sum += r.top[i].probability;
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_EQ(r.best, r.top[0].entry);
  EXPECT_EQ(r.probability, r.top[0].probability);
}

TEST(CharacterDecoder, LongEntriesDoNotUnderflow) {
  // Forty strokes drawn down-left, each far from its entry's word (the
  // one-stroke entry C makes 1 a stroke word): the product of likelihoods
  // is below the smallest double, the posterior is still exact.
  std::string a = "A\t", b = "B\t";
  for (int i = 0; i < 40; ++i) a += "R ", b += "U ";
  const character_decoder dec = decoder_of(a + "\n" + b + "\nC\t1\n");
  const stroke_reading down_left = dec.read_stroke(straight(-2.3562, 48), 0);
  // Stroke word ids follow first appearance in the table: R is 0 and U is 1.
  ASSERT_LT(std::exp(down_left.log_posteriors[0]), 1e-10);  // 40 of them: below 1e-400
  const std::vector<stroke_reading> readings(40, down_left);
  const character_result r = dec.decode(readings, 2);
  ASSERT_TRUE(r.fits);
  // R and U lie about as far from down-left: A's share is 1 / (1 + (pU / pR)^40).
  const double a_share = 1 / (1 + std::exp(40 * (down_left.log_posteriors[1] - down_left.log_posteriors[0])));
  // These bounds guard the test itself: with a share near 0 or 1, the comparisons below would pass
  // even if the weaker entry had been lost.
  EXPECT_GT(a_share, 0.4);
  EXPECT_LT(a_share, 0.6);
  // Either entry may come first, as the two are nearly equal, so the larger share is compared with
  // the larger.
  EXPECT_NEAR(r.top[0].probability, std::max(a_share, 1 - a_share), 1e-12);
  EXPECT_NEAR(r.top[1].probability, std::min(a_share, 1 - a_share), 1e-12);
}

TEST(CharacterDecoder, TiesKeepEntryOrder) {
  // X has one stroke and is not compared, so A and B are expected as 1 and 2: candidates carry
  // indices into the table, not places among the entries compared.
  const character_decoder dec = decoder_of("X\tD\nA\tR D\nB\tR D\n");
  const character_result r = dec.decode(read_all(dec, {straight(kRight), straight(kDown)}), 2);
  ASSERT_EQ(r.top.size(), 2u);
  EXPECT_EQ(r.top[0].entry, 1);
  EXPECT_EQ(r.top[1].entry, 2);
  EXPECT_EQ(r.top[0].probability, r.top[1].probability);
}

TEST(CharacterDecoder, AStarStrokeHasTheMeanLikelihoodOfTheDecodedWords) {
  const character_decoder dec = decoder_of("A\tR D\nE\tR *\nB\tR 3\n");
  EXPECT_EQ(dec.stroke_decoder().num_words(), 3);  // R, D and 3; * is not decoded
  const stroke_reading left = dec.read_stroke(straight(kLeft), 1);
  EXPECT_NE(left.result.word, "^*$");
  // Ids in order of first appearance: R and D from A, * from E, 3 from B.
  const int r = 0, d = 1, star = 2, three = 3;
  ASSERT_EQ(dec.table().stroke_words()[star], "*");
  // Exact, because the decoder computes the same expression for its three decoded words.
  EXPECT_EQ(left.log_posteriors[star], -std::log(3.0));
  const double mean = (std::exp(left.log_posteriors[r]) + std::exp(left.log_posteriors[d]) +
                       std::exp(left.log_posteriors[three])) / 3;
  EXPECT_NEAR(std::exp(left.log_posteriors[star]), mean, 1e-15);

  // Drawn left, the second stroke is nearest D, then any stroke, then 3.
  const character_result ranked = dec.decode(std::vector<stroke_reading>{dec.read_stroke(straight(kRight), 0), left}, 3);
  ASSERT_EQ(ranked.top.size(), 3u);
  EXPECT_EQ(ranked.top[0].entry, 0);
  EXPECT_EQ(ranked.top[1].entry, 1);
  EXPECT_EQ(ranked.top[2].entry, 2);
  // Both entries share the first stroke and have equal weights, so these cancel and only the ratio
  // of the second stroke's likelihoods is left.
  EXPECT_NEAR(ranked.top[1].probability / ranked.top[0].probability, mean / std::exp(left.log_posteriors[d]), 1e-12);
}

TEST(CharacterDecoder, NoEntryFitsAnotherStrokeCount) {
  const character_decoder dec = decoder_of("A\tR D\nB\tR\n");
  const std::vector<stroke_reading> three = read_all(dec, {straight(kRight), straight(kDown), straight(kDown)});
  // Three strokes exceed the longest entry, which has two, so neither a complete match nor a
  // prefix can exist.
  for (const character_result& r : {dec.decode(three, 5), dec.candidates(three, 5)}) {
    EXPECT_FALSE(r.fits);
    EXPECT_EQ(r.best, -1);
    EXPECT_TRUE(r.top.empty());
  }
  // No strokes yet: every entry by its weight; no entry is complete.
  const character_result none = dec.candidates({}, 5);
  ASSERT_EQ(none.top.size(), 2u);
  // Neither row gives a weight, so both count the same: 1/2 each.
  EXPECT_EQ(none.top[0].probability, 0.5);
  EXPECT_FALSE(dec.decode({}, 5).fits);
}

TEST(CharacterDecoder, AStrokeWithoutLengthIsAnInputErrorNamingIt) {
  const character_decoder dec = decoder_of("A\tR D\n");
  character_session drawing(dec);
  drawing.add_stroke(straight(kRight));
  try {
    // Two equal points have no direction between them. This is the second stroke, at position 1,
    // which the message counts as stroke 2.
    drawing.add_stroke({.points = {{3, 4}, {3, 4}}, .angles = {}});
    ADD_FAILURE() << "a stroke without length was read";
  } catch (const input_error& e) {
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(std::string(e.what()).rfind("stroke 2: ", 0), 0u) << e.what();
  }
  // The stroke that failed must not have been added.
  EXPECT_EQ(drawing.readings().size(), 1u);
}

void expect_same(const character_result& a, const character_result& b) {
  // Compared exactly, not within a tolerance: session and full decode do the same additions in the
  // same order, so any difference means a stale or skipped score.
  EXPECT_EQ(a.fits, b.fits);
  EXPECT_EQ(a.best, b.best);
  EXPECT_EQ(a.probability, b.probability);
  ASSERT_EQ(a.top.size(), b.top.size());
  for (std::size_t i = 0; i < a.top.size(); ++i) {
    EXPECT_EQ(a.top[i].entry, b.top[i].entry) << i;
    EXPECT_EQ(a.top[i].probability, b.top[i].probability) << i;
  }
}

TEST(CharacterSession, CandidatesAfterEachStrokeEqualAFullDecodeOfThePrefix) {
  const character_decoder dec =
      decoder_of("A\tR D R\nB\tR D\nC\tR 3 1\nD\tD R\nE\tR D *\nF\tR\nG\tD R D3 R\nH\tR D R 1\n");
  const std::vector<stroke> drawn = {straight(0.2), bent(-1.4, -0.6), straight(-0.1), straight(-2.3)};
  character_session drawing(dec);
  std::vector<stroke_reading> so_far;
  const auto check = [&] {
    // 100 is more than the eight entries, so the whole ranking is compared.
    expect_same(drawing.candidates(100), dec.candidates(so_far, 100));
    expect_same(drawing.complete(100), dec.decode(so_far, 100));
  };
  // Before the first stroke both sides rank at depth 0.
  check();
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    drawing.add_stroke(drawn[i]);
    so_far.push_back(dec.read_stroke(drawn[i], static_cast<int>(i)));
    check();
  }
  // Back two strokes and on along another path: the kept scores of the old one do not leak.
  drawing.undo_stroke();
  drawing.undo_stroke();
  // Four strokes less the two undone.
  so_far.resize(2);
  check();
  // Overwrites the scores at depth 3. Those at depth 4 still belong to the old path, but are not
  // read while the drawing has three strokes.
  drawing.add_stroke(straight(-0.8));
  so_far.push_back(dec.read_stroke(straight(-0.8), 2));
  check();
  drawing.clear();
  so_far.clear();
  check();
  drawing.add_stroke(straight(kDown));
  so_far.push_back(dec.read_stroke(straight(kDown), 0));
  check();
}

}  // namespace
}  // namespace vantrel::tool
