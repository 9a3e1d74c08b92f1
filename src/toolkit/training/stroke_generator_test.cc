/*
 * Checks the stroke generator statistically and by round trip, using a two-word dictionary. The
 * tests measure the angle noise and word frequencies, compare seeds, recover the angles from the
 * pen path, read the written lines back, and expect bad settings to throw.
 */
#include "vantrel/toolkit/stroke_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/resample.h"

namespace vantrel::tool {
namespace {

// RU 3, D 1: a small dictionary with unequal weights.
struct TwoWords : ::testing::Test {
  // The arrays are declared before dict because members are initialised in declaration order and
  // dict is built from them.
  char ru[3] = "RU";
  char d[2] = "D";
  char* words[2] = {ru, d};
  double weights[2] = {0.75, 0.25};
  stringdist dict{words, weights, 2};
};

// Maps an angle difference to [-pi, pi], so that 6.2 counts as about -0.083 and not as nearly a
// full turn.
double wrapped(double a) { return std::remainder(a, 6.283185307179586); }

TEST_F(TwoWords, AnglesScatterAroundTheLetterWithTheGivenSigma) {
  generator_settings s;
  s.strokes = 400;
  s.sigma = 0.3;
  double sum_sq = 0;
  int samples = 0;
  for (const stroke_record& r : generate_labelled_strokes(dict, s)) {
    const std::size_t letters = r.word.size() - 2;
    // The 2 is the extra sample at each end of the word, which does not depend on its length.
    ASSERT_GE(r.shape.angles.size(), letters * s.min_samples + 2) << r.word;
    ASSERT_LE(r.shape.angles.size(), letters * s.max_samples + 2) << r.word;
    if (r.word != "^D$") continue;  // every sample of a one-letter word is that letter
    for (double a : r.shape.angles) {
      const double d = wrapped(a - char_to_angle('D'));
      sum_sq += d * d;
      ++samples;
    }
  }
  // This is the root mean square about the letter's known direction, so no mean is estimated. At
  // weight 0.25, some 100 of the 400 strokes are "D".
  EXPECT_NEAR(std::sqrt(sum_sq / samples), 0.3, 0.02);
}

TEST_F(TwoWords, DrawsWordsByTheirWeights) {
  generator_settings s;
  s.strokes = 2000;
  std::map<std::string, int> seen;
  for (const stroke_record& r : generate_labelled_strokes(dict, s)) ++seen[r.word];
  // The standard error is sqrt(0.75 * 0.25 / 2000), about 0.01, so the tolerance is roughly three
  // of them.
  EXPECT_NEAR(seen["^RU$"] / 2000.0, 0.75, 0.03);
}

TEST_F(TwoWords, TheSameSeedGivesTheSameStrokesAndAnotherSeedOthers) {
  generator_settings s;
  s.strokes = 20;
  const std::string first = labelled_jsonl(generate_labelled_strokes(dict, s));
  EXPECT_EQ(labelled_jsonl(generate_labelled_strokes(dict, s)), first);
  s.seed = 2;
  EXPECT_NE(labelled_jsonl(generate_labelled_strokes(dict, s)), first);
}

TEST_F(TwoWords, PointsTraceTheNoisyAngles) {
  generator_settings s;
  s.strokes = 5;
  s.points = true;
  const std::vector<stroke_record> with_points = generate_labelled_strokes(dict, s);
  s.points = false;
  // Both runs share a seed, and pen steps use a separate engine, so words and angles match. Were
  // the steps drawn from the main engine, the strokes after the first would differ.
  const std::vector<stroke_record> with_angles = generate_labelled_strokes(dict, s);
  for (std::size_t i = 0; i < with_points.size(); ++i) {
    ASSERT_TRUE(with_points[i].shape.angles.empty());
    const std::vector<double> traced = segment_angles(with_points[i].shape.points);
    const std::vector<double>& drawn = with_angles[i].shape.angles;
    ASSERT_EQ(traced.size(), drawn.size());
    // Noisy angles are not reduced to one turn, so a traced angle may differ from the drawn one by
    // 2 pi; wrapping removes that.
    for (std::size_t k = 0; k < drawn.size(); ++k) EXPECT_NEAR(wrapped(traced[k] - drawn[k]), 0, 1e-9);
  }
}

TEST_F(TwoWords, WritesLinesThatReadBackAsTheSameStrokes) {
  generator_settings s;
  s.strokes = 3;
  for (bool points : {false, true}) {
    s.points = points;
    const std::vector<stroke_record> strokes = generate_labelled_strokes(dict, s);
    const std::string text = labelled_jsonl(strokes);
    const std::vector<numbered_line> lines = split_jsonl(text);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const stroke_record back = parse_stroke_record(lines[i].text, "line");
      // The written line holds the bare word, so equality here also shows that the reader puts the
      // ^ and $ back.
      EXPECT_EQ(back.word, strokes[i].word);
      EXPECT_EQ(back.id, strokes[i].id);
      // Only the sizes are compared, since the writer rounds values to four decimals.
      EXPECT_EQ(back.shape.points.size(), strokes[i].shape.points.size());
      EXPECT_EQ(back.shape.angles.size(), strokes[i].shape.angles.size());
    }
  }
}

TEST_F(TwoWords, RefusesSettingsOutOfRange) {
  // Fields a case does not name keep their defaults; the last case sets both limits so that it
  // does not depend on the default maximum.
  struct bad { const char* what; generator_settings settings; };
  const bad cases[] = {
      {"negative count", {.strokes = -1}},
      {"negative sigma", {.sigma = -0.1}},
      {"no samples", {.min_samples = 0}},
      {"min above max", {.min_samples = 5, .max_samples = 4}},
  };
  for (const bad& c : cases)
    EXPECT_THROW(generate_labelled_strokes(dict, c.settings), std::invalid_argument) << c.what;
}

}  // namespace
}  // namespace vantrel::tool
