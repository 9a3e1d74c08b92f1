/*
 * Checks the fitting of decoder settings on generated strokes whose true words are known. The
 * fixture lends its dictionary to the stroke generator and to an outcome_table, which decodes the
 * strokes under a candidate's settings. fit_settings and search_settings then pick a candidate
 * from such a table, and the tests compare the pick with the noise the strokes were drawn with or
 * with the standard model. The last two tests need no decoding: they feed hand-written numbers to
 * better_score and score_of.
 */
#include "vantrel/toolkit/settings_search.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vantrel/toolkit/stroke_generator.h"

namespace vantrel::tool {
namespace {

// Ten words with close neighbours (R and RU, U and UL and LU, RD and RDL),
// so that the angular noise decides between them.
struct ConfusableWords : ::testing::Test {
  std::vector<std::string> words{"R", "U", "RU", "UL", "D", "RD", "LU", "RDL", "3U", "9R7"};
  std::vector<char*> pointers;
  std::vector<double> weights;
  stringdist dict{};
  void SetUp() override {
    // dict holds bare pointers into words, pointers and weights, so none of the three may grow or
    // be reassigned after SetUp.
    for (std::string& w : words) pointers.push_back(w.data());
    weights.assign(words.size(), 1.0 / words.size());
    dict = {pointers.data(), weights.data(), static_cast<int>(words.size())};
  }
  std::vector<stroke_record> strokes(double sigma, int count, bool points = false,
                                     int min_samples = 3, int max_samples = 12) const {
    generator_settings s;
    s.strokes = count;
    s.sigma = sigma;
    s.points = points;
    // The fixed seed makes equal arguments give equal strokes, which the thread-count test relies
    // on when it builds its set twice.
    s.seed = 7;
    s.min_samples = min_samples;
    s.max_samples = max_samples;
    return generate_labelled_strokes(dict, s);
  }
};

// Sigma alone, coarse, as a test can afford under the sanitizers.
search_space sigma_only() {
  // One listed value and a zero step pin both advance shares; sigma_step keeps its default, so
  // sigma can still leave its three grid values.
  search_space s;
  s.sigma = {0.25, 0.5, 1.0};
  s.advance_root = {0.5};
  s.advance = {0.1};
  s.resample = {48};
  s.advance_root_step = 0;
  s.advance_step = 0;
  s.passes = 3;
  return s;
}

TEST_F(ConfusableWords, FitRecoversTheNoiseAndIsNoWorseThanTheStandardModelHeldOut) {
  for (double true_sigma : {0.35, 0.6}) {
    outcome_table table(dict, strokes(true_sigma, 240), false, 4);
    const fit_result fit = fit_settings(table, sigma_only(), 3, candidate{});
    // The log ratio allows a factor of 1.25 either way. For 0.35 that is 0.28 to 0.4375, which
    // holds no grid value, so refinement has to move sigma; for 0.6 it is 0.48 to 0.75, where the
    // grid's 0.5 already passes.
    EXPECT_NEAR(std::log(fit.chosen.settings.sigma / true_sigma), 0.0, std::log(1.25))
        << "true sigma " << true_sigma << ", fitted " << fit.chosen.settings.sigma;
    EXPECT_GE(fit.held_out.correct, fit.standard.correct) << "true sigma " << true_sigma;
    EXPECT_GE(fit.training.correct, fit.held_out.correct);
    // The held-out figure covers all 240 strokes, not just one fold's share.
    EXPECT_EQ(fit.held_out.strokes, 240);
  }
}

TEST_F(ConfusableWords, FittingTheAdvanceShareMendsStrokesFasterThanTheModelAssumes) {
  // Two to six samples a letter, where the standard model expects ten.
  outcome_table table(dict, strokes(0.35, 240, false, 2, 6), false, 4);
  search_space space = sigma_only();
  space.advance = {0.1, 0.3};
  space.advance_step = 0.6;
  const fit_result fit = fit_settings(table, space, 3, candidate{});
  // Four samples a letter on average means a share near 0.25. The bound of 0.15 fails a fit that
  // stays at the grid's 0.1.
  EXPECT_GT(fit.chosen.settings.advance, 0.15);
  EXPECT_GT(fit.held_out.accuracy(), fit.standard.accuracy() + 0.1)
      << fit.held_out.correct << " against " << fit.standard.correct;
}

TEST_F(ConfusableWords, FitKeepsSettingsItDoesNotSearch) {
  outcome_table table(dict, strokes(0.4, 60), false, 2);
  const fit_result fit = fit_settings(table, sigma_only(), 2, candidate{});
  EXPECT_EQ(fit.chosen.settings.advance_root, 0.5);
  EXPECT_EQ(fit.chosen.settings.advance, 0.1);
  EXPECT_EQ(fit.chosen.resample, 48);
}

TEST_F(ConfusableWords, RefinementMovesTheSharesAndStaysInRange) {
  search_space s = sigma_only();
  s.sigma_step = 0;
  // Added plainly to 0.5, a step of 2 would give 2.5 or -1.5, so the range checks below really
  // test the bounds.
  s.advance_root_step = 2.0;
  s.advance_step = 2.0;
  s.passes = 2;
  outcome_table table(dict, strokes(0.4, 80), false, 2);
  std::vector<std::size_t> all(table.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const candidate c = search_settings(table, s, all);
  for (double share : {c.settings.advance_root, c.settings.advance}) {
    EXPECT_GT(share, 0.0);
    EXPECT_LT(share, 1.0);
  }
  // The first grid point may tie with the refined result but must not beat it.
  EXPECT_FALSE(better_score(score_of(table.outcomes(candidate{{0.25, 0.5, 0.1}, 48}), all),
                            score_of(table.outcomes(c), all)));
}

TEST_F(ConfusableWords, TheResamplingCountIsChosenFromTheSet) {
  search_space s = sigma_only();
  s.sigma = {0.5};
  s.sigma_step = 0;
  s.resample = {4, 24};  // four points cannot tell three-letter words apart
  outcome_table table(dict, strokes(0.3, 60, true), false, 2);
  ASSERT_TRUE(table.has_points());
  std::vector<std::size_t> all(table.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(search_settings(table, s, all).resample, 24);
}

TEST_F(ConfusableWords, OutcomesDoNotDependOnTheNumberOfThreads) {
  const candidate c{{0.5, 0.4, 0.2}, 48};
  outcome_table one(dict, strokes(0.5, 50), false, 1);
  outcome_table many(dict, strokes(0.5, 50), false, 5);
  const std::vector<stroke_outcome>& a = one.outcomes(c);
  const std::vector<stroke_outcome>& b = many.outcomes(c);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Exact equality is intended, for the probabilities too: sharing the work among threads may
    // not change even the last bit.
    EXPECT_EQ(a[i].correct, b[i].correct);
    EXPECT_EQ(a[i].truth_probability, b[i].truth_probability);
    EXPECT_EQ(a[i].best_probability, b[i].best_probability);
  }
}

// Progress counts the strokes decoded, never those found again, and stays
// within the plan: the grid decoded once, then the refinement steps.
TEST_F(ConfusableWords, ProgressCountsTheStrokesDecodedUpToThePlan) {
  outcome_table table(dict, strokes(0.5, 30), false, 3);
  std::size_t last = 0;
  bool rising = true;
  // The callback writes plain locals without a lock, so its calls must not overlap although the
  // table uses three threads.
  table.on_progress = [&](std::size_t done) {
    rising = rising && done >= last;
    last = done;
  };
  fit_settings(table, sigma_only(), 2, candidate{});
  EXPECT_TRUE(rising);
  EXPECT_EQ(last, table.decoded());
  EXPECT_GE(last, 3 * table.size());  // the grid of three sigmas, each decoded
  EXPECT_LE(last, planned_decodes(sigma_only(), 2, table.size()));
}

TEST(FitScore, RanksByStrokesRightThenByTheMeanLogPosterior) {
  // The second case is the first one swapped, and the last pins a strict order: equal scores are
  // not better in either direction.
  struct c { fit_score a, b; bool a_better; };
  const c cases[] = {
      {{10, 8, -3.0}, {10, 7, -0.1}, true},
      {{10, 7, -0.1}, {10, 8, -3.0}, false},
      {{10, 8, -0.5}, {10, 8, -0.6}, true},
      {{10, 8, -0.5}, {10, 8, -0.5}, false},
  };
  for (const c& x : cases) EXPECT_EQ(better_score(x.a, x.b), x.a_better);
}

TEST(FitScore, FloorsTheLogOfAnImpossibleWord) {
  const std::vector<stroke_outcome> outcomes = {{true, 1.0, 1.0}, {false, 0.0, 0.9}, {true, 0.5, 0.5}};
  const std::vector<std::size_t> subset = {0, 1};
  const fit_score s = score_of(outcomes, subset);
  EXPECT_EQ(s.strokes, 2);
  EXPECT_EQ(s.correct, 1);
  // The logs are 0 and log(1e-12), about -27.6, so the mean is about -13.8. Without the floor a
  // single zero would make it minus infinity. The third outcome lies outside the subset, hence the
  // division by 2.
  EXPECT_DOUBLE_EQ(s.mean_log_posterior, std::log(1e-12) / 2);
}

}  // namespace
}  // namespace vantrel::tool
