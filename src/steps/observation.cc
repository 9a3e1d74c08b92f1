// The direction alphabet and the wrapped-normal likelihood of an angle.
#include <cmath>

#include "vantrel/vantrel.h"
#include "vantrel/likelihood.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kUniform = 0.15915494309189535;
constexpr double kSeriesThreshold = 1e-10;

// Up to this many turns out, angles are wrapped one turn at a time, which
// fixes their rounding; beyond it that loop would take too long (or never end
// once a turn is below the angle's precision), so they are reduced in one step.
constexpr double kStepwiseLimit = 4096 * kTwoPi;

bool is_uniform_symbol(char c) { return c == '*' || c == '^' || c == '$'; }

}  // namespace

double norm_angle(double angle) {
  if (std::fabs(angle) > kStepwiseLimit) angle = std::fmod(angle, kTwoPi);
  while (angle > kTwoPi) angle -= kTwoPi;
  while (angle < 0) angle += kTwoPi;
  return angle;
}

namespace {

// One term of the series; at the mean itself it is 1 even when sigma is so
// small that the variance rounds to 0.
double gaussian_term(double distance, double v) {
  return distance == 0.0 ? 1.0 : std::exp(-(distance * distance) / v);
}

}  // namespace

double angular_gaussian(double angle, double mean, double sigma) {
  const double v = (sigma + sigma) * sigma;
  const double a = norm_angle(angle);
  const double m = norm_angle(mean);
  const double d = a - m;
  double sum = gaussian_term(d, v);
  double up = a;
  double down = a;
  double added = 0.0;
  // The terms one turn either way always count: at a small sigma the first
  // term can underflow to 0 while the nearest copy of the mean lies one turn
  // away. Beyond them the terms only shrink, so a sum still 0 stays 0.
  do {
    up = up + kTwoPi;
    down = down - kTwoPi;
    const double next = (sum + gaussian_term(up - m, v)) + gaussian_term(down - m, v);
    added = next - sum;
    sum = next;
  } while (added / sum > kSeriesThreshold);
  return sum / (sigma * kSqrtTwoPi);
}

double char_to_angle(char c) {
  switch (c) {
    case 'R': return 0.0;
    case '9': return 0.7853981633974483;
    case 'U': return 1.5707963267948966;
    case '7': return 2.356194490192345;
    case 'L': return 3.141592653589793;
    case '1': return 3.9269908169872414;
    case 'D': return 4.71238898038469;
    case '3': return 5.497787143782138;
    default: return 0.0;
  }
}

double vantrel::symbol_likelihood(double angle, char c, double sigma) {
  if (is_uniform_symbol(c)) return kUniform;
  return angular_gaussian(angle, char_to_angle(c), sigma);
}

double prob_obs_given_char(double angle, char c) { return vantrel::symbol_likelihood(angle, c, 1.0); }

namespace {

void normalised_likelihoods(double angle, double sigma, const char* symbols, double* out,
                            int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    out[i] = vantrel::symbol_likelihood(angle, symbols[i], sigma);
    sum += out[i];
  }
  // At a sigma near the smallest double, the density at its own mean
  // overflows; that symbol then takes the whole share.
  if (std::isinf(sum)) {
    sum = 0.0;
    for (int i = 0; i < count; ++i) {
      out[i] = std::isinf(out[i]) ? 1.0 : 0.0;
      sum += out[i];
    }
  }
  for (int i = 0; i < count; ++i) out[i] = out[i] / sum;
}

}  // namespace

void probs_given_obs(double angle, char* symbols, double* out, int count) {
  normalised_likelihoods(angle, 1.0, symbols, out, count);
}

void probs_given_obs(double x, double y, char* symbols, double* out, int count) {
  probs_given_obs(std::atan2(y, x), symbols, out, count);
}

void vantrel::fill_likelihood_table(double angle, double sigma, double* table) {
  double values[kNumSymbols];
  normalised_likelihoods(angle, sigma, kSymbols, values, kNumSymbols);
  for (int c = 0; c < 256; ++c) table[c] = 0.0;
  for (int i = 0; i < kNumSymbols; ++i) table[static_cast<unsigned char>(kSymbols[i])] = values[i];
}
