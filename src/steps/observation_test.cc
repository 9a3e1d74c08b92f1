/*
 * Pins down how angles are wrapped, how likely an angle is for a direction symbol, and how those
 * likelihoods are normalised over a symbol list or a 256-entry table. Exact comparisons fix the
 * rounding where results must stay bit for bit the same; tolerances serve where two routes to a
 * value round differently. Much of the work goes into very small sigmas, where terms underflow to
 * 0 or densities overflow to infinity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vantrel/vantrel.h"
#include "vantrel/likelihood.h"
#include "vantrel/model_settings.h"

namespace {

// Must be the same double that norm_angle uses, or the exact comparisons would fail.
constexpr double kTwoPi = 6.283185307179586;

TEST(NormAngleTest, WrapsIntoTheClosedRange) {
  struct row {
    double in, out;
  };
  // Both ends of the range are kept: a full turn is not reduced to 0, while minus one turn gains a
  // turn and lands on 0.
  for (const row& r : std::vector<row>{{kTwoPi, kTwoPi},
                                       {-kTwoPi, 0.0},
                                       {7.0, 0.7168146928204138},
                                       {0.0, 0.0},
                                       {-0.5, kTwoPi - 0.5}}) {
    EXPECT_EQ(norm_angle(r.in), r.out) << r.in;
  }
}

TEST(NormAngleTest, HugeAnglesEndAndStayInRange) {
  // Just past 4096 turns the wrapping changes to fmod, which 4097 turns plus 1 exercises. At 1e17
  // neighbouring doubles are 16 apart, so subtracting a single turn would change nothing.
  for (double a : {1e17, -1e17, 1e300, -1e300, 4097 * kTwoPi + 1}) {
    const double w = norm_angle(a);
    EXPECT_GE(w, 0.0) << a;
    EXPECT_LE(w, kTwoPi) << a;
  }
  // fmod of infinity is NaN, and NaN fails the loop conditions, so both calls return.
  EXPECT_TRUE(std::isnan(norm_angle(INFINITY)));
  EXPECT_TRUE(std::isnan(norm_angle(NAN)));
}

TEST(AngularGaussianTest, KnownValues) {
  EXPECT_EQ(angular_gaussian(0, 0, 1), 0.3989422825360037);
  // Half a turn away, two copies of the mean are equally near and their terms add up: twice
  // 0.002869.
  EXPECT_EQ(angular_gaussian(3.141592653589793, 0, 1), 0.0057382926927089595);
  EXPECT_EQ(angular_gaussian(0.5, 0, 1), 0.35206534860066796);
  EXPECT_EQ(angular_gaussian(-0.5, 0, 1), 0.35206534860066796);
  EXPECT_EQ(angular_gaussian(kTwoPi, 0, 1), angular_gaussian(0, 0, 1));
  EXPECT_EQ(angular_gaussian(-0.5, 1, 1), angular_gaussian(kTwoPi - 0.5, 1, 1));
}

// From sigma 1 down to the smallest the settings accept.
std::vector<double> sigmas_down_to_the_smallest_accepted() {
  std::vector<double> sigmas;
  for (double s = 1.0; s > vantrel::kSigmaRange.low && s > 1e-320; s /= 3.7) sigmas.push_back(s);
  // The range excludes its low end, so the next double above it is the smallest sigma to try.
  sigmas.push_back(std::nextafter(vantrel::kSigmaRange.low, 1.0));
  return sigmas;
}

// At a small sigma the density's first term underflows for an angle just
// below 0 (it is taken as almost a whole turn), while the nearest copy of
// the mean is one turn away: the density is still the one of +0.05.
TEST(AngularGaussianTest, AnglesMirroredAroundTheMeanWeighAlikeAtEverySigma) {
  for (const double sigma : sigmas_down_to_the_smallest_accepted()) {
    SCOPED_TRACE(sigma);
    for (const double mean : {0.0, 1.5707963267948966, 4.71238898038469}) {
      const double above = angular_gaussian(mean + 0.05, mean, sigma);
      const double below = angular_gaussian(mean - 0.05, mean, sigma);
      // The tolerance scales with the density. Where that has underflowed to 0, both sides must be
      // exactly 0.
      EXPECT_NEAR(below, above, 1e-9 * above) << "mean " << mean;
      EXPECT_FALSE(std::isnan(above));
    }
    double above[256];
    double below[256];
    vantrel::fill_likelihood_table(0.05, sigma, above);
    vantrel::fill_likelihood_table(-0.05, sigma, below);
    // Mirrored in the x axis, every direction trades places with its mirror image.
    const std::string symbols = vantrel::kSymbols, mirrored = "R3D1L7U9*^$";
    // The two strings are paired by position, so reordering kSymbols needs the same change in
    // mirrored.
    for (std::size_t k = 0; k < symbols.size(); ++k) {
      const auto i = static_cast<unsigned char>(symbols[k]);
      const auto j = static_cast<unsigned char>(mirrored[k]);
      EXPECT_NEAR(below[j], above[i], 1e-9) << symbols[k];
      EXPECT_FALSE(std::isnan(above[i])) << symbols[k];
    }
    // Not strictly greater, because at tiny sigmas the directions can all underflow to 0.
    EXPECT_GE(above['R'], above['D']);
    EXPECT_GE(above['R'], above['3']);
  }
}

TEST(AngularGaussianTest, IsTheNormalDensityWhereTheOtherTurnsDoNotCount) {
  // At sigma 0.2 a whole turn is about 31 sigmas, so the other copies of the mean add nothing
  // measurable.
  for (const double sigma : {0.2, 0.15, 0.1, 0.05}) {
    for (const double offset : {0.05, -0.05, 0.2, -0.3}) {
      const double normal =
          std::exp(-offset * offset / (2 * sigma * sigma)) / (sigma * 2.5066282746310002);
      EXPECT_NEAR(angular_gaussian(1.0 + offset, 1.0, sigma), normal, 1e-12 * normal);
      // Around mean 0 a negative offset wraps to almost a full turn, so its weight comes from the
      // term one turn down.
      EXPECT_NEAR(angular_gaussian(offset, 0.0, sigma), normal, 1e-12 * normal)
          << sigma << " " << offset;
    }
  }
}

TEST(FillLikelihoodTableTest, AtASigmaNearTheSmallestDoubleTheNearestSymbolTakesAll) {
  double table[256];
  // The density of R at its own mean overflows to infinity here, so R takes the whole share and
  // even the uniform symbols get 0.
  vantrel::fill_likelihood_table(0.0, std::nextafter(0.0, 1.0), table);
  EXPECT_EQ(table['R'], 1.0);
  EXPECT_EQ(table['U'], 0.0);
  EXPECT_EQ(table['*'], 0.0);
  vantrel::fill_likelihood_table(0.4, 1e-300, table);
  EXPECT_EQ(table['R'], 0.0);  // 0.4 is 4e299 sigmas from it
  // The directions all underflow, which leaves the three uniform symbols to share the weight.
  EXPECT_NEAR(table['*'] + table['^'] + table['$'], 1.0, 1e-15);
}

TEST(ProbObsGivenCharTest, DirectionsAndUniformSymbols) {
  EXPECT_EQ(char_to_angle('U'), 1.5707963267948966);
  EXPECT_EQ(char_to_angle('3'), 5.497787143782138);
  for (char c : {'*', '^', '$', 'x'}) EXPECT_EQ(char_to_angle(c), 0.0);
  // An unknown character has the default angle 0 and is not uniform, so it weighs the same as R.
  EXPECT_EQ(prob_obs_given_char(1.2, 'x'), prob_obs_given_char(1.2, 'R'));
  for (double a : {0.0, 1.0, 4.0}) {
    for (char c : {'*', '^', '$'}) EXPECT_EQ(prob_obs_given_char(a, c), 0.15915494309189535);
  }
}

TEST(ProbsGivenObsTest, AngleZeroOverTheElevenSymbols) {
  std::string symbols = vantrel::kSymbols;
  // These sum to about 1.7507, so 0.398942 becomes 0.227875 and 0.159155 becomes 0.090909.
  const std::vector<double> raw = {0.398942, 0.293064, 0.116183, 0.025032, 0.005738, 0.025032,
                                   0.116183, 0.293064, 0.159155, 0.159155, 0.159155};
  const std::vector<double> normalised = {0.227875, 0.167398, 0.066364, 0.014298,
                                          0.003278, 0.014298, 0.066364, 0.167398,
                                          0.090909, 0.090909, 0.090909};
  double out[11];
  probs_given_obs(0.0, symbols.data(), out, 11);
  double sum = 0;
  for (int i = 0; i < 11; ++i) {
    EXPECT_NEAR(prob_obs_given_char(0.0, symbols[i]), raw[i], 5e-7) << symbols[i];
    EXPECT_NEAR(out[i], normalised[i], 5e-7) << symbols[i];
    sum += out[i];
  }
  EXPECT_NEAR(sum, 1.0, 1e-15);
  EXPECT_EQ(out[8], out[9]);
  EXPECT_EQ(out[9], out[10]);
}

TEST(ProbsGivenObsTest, SmallListsAndTheVectorOverload) {
  char one[] = "D";
  char two[] = "LL";
  double out[2];
  probs_given_obs(2.0, one, out, 1);
  // A lone symbol is divided by itself, so the angle has no effect.
  EXPECT_EQ(out[0], 1.0);
  probs_given_obs(2.0, two, out, 2);
  // Repeated symbols are not merged; the two split the weight evenly.
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.5);

  std::string symbols = vantrel::kSymbols;
  auto best = [&](double x, double y) {
    double p[11];
    probs_given_obs(x, y, symbols.data(), p, 11);
    int b = 0;
    for (int i = 1; i < 11; ++i) b = p[i] > p[b] ? i : b;
    return symbols[b];
  };
  EXPECT_EQ(best(0, 1), 'U');
  EXPECT_EQ(best(1, 0), 'R');
  // atan2 gives minus 135 degrees, which wraps to 225, the direction of '1'.
  EXPECT_EQ(best(-1, -1), '1');
}

TEST(FillLikelihoodTableTest, MatchesProbsGivenObsAndZeroesOtherCodes) {
  std::string symbols = vantrel::kSymbols;
  double expected[11];
  probs_given_obs(2.5, symbols.data(), expected, 11);
  double table[256];
  vantrel::fill_likelihood_table(2.5, 1.0, table);
  // Exact equality holds because both calls use sigma 1 and the same normalising code.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(table[static_cast<unsigned char>(symbols[i])], expected[i]);
  // Characters outside kSymbols get 0 in the table, unlike in prob_obs_given_char, where 'x'
  // counts as R.
  EXPECT_EQ(table[static_cast<unsigned char>('x')], 0.0);
  EXPECT_EQ(table[0], 0.0);
}

}  // namespace
