/*
 * Scores a stroke sample against the states of a learned model, and spells words in those states,
 * one byte a state. A sample is first reduced to its angle, its turn from the sample before and
 * the chord around it. A state's log density then adds up a wrapped normal for each of these that
 * the state uses, with slopes if the caller wants them. Expanding words into symbols and
 * contracting them back rest on one symbol layout, so the two must change together. Counts and
 * ranges are checked by a separate call, which the density functions do not repeat.
 */
#include "vantrel/state_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vantrel/model_settings.h"

namespace vantrel {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kLogSqrtTwoPi = 0.91893853320467274;
constexpr double kLogTwoPi = 1.8378770664093453;
// Below it the density is summed over turns, above it as its cosine series:
// each form needs only a handful of terms on its side.
constexpr double kSeriesSwitch = 1.5;
// Turns either side of the nearest: below sigma 1 the next one is below
// e^-39 of the sum, below 1.5 the one after it is below e^-52.
int turns_needed(double sigma) { return sigma < 1.0 ? 1 : 2; }
// With 8 directions and 8 sub-states, the symbols of sub-states 1 to 7 fill 0x80 to 0xB7 and the
// word starts 0xB8 to 0xBF, clear of the ASCII letters and markers.
constexpr unsigned kFirstSubstateSymbol = 0x80;
// After every direction's sub-states 1 to kMaxSubstates - 1.
constexpr unsigned kFirstWordStartSymbol = kFirstSubstateSymbol + (kMaxSubstates - 1) * kNumDirections;
static_assert(kFirstWordStartSymbol + kNumDirections <= 0x100);

// fmod keeps the sign of its argument, so a negative remainder needs one turn added: -4 gives
// -0.858, then 5.425, and comes out as 2.283. An input of pi comes out as -pi.
double wrap_to_pi(double x) {
  x = std::fmod(x + kPi, kTwoPi);
  if (x < 0) x += kTwoPi;
  return x - kPi;
}

// Each term relative to the nearest turn's, so the sum is at least 1.
double log_density_by_turns(double d, double sigma, double* d_mean, double* d_log_sigma) {
  const double v = 2.0 * sigma * sigma;
  double sum = 0.0;
  double first = 0.0;
  double second = 0.0;
  const int turns = turns_needed(sigma);
  for (int k = -turns; k <= turns; ++k) {
    // With |d| at most pi, no other turn lies nearer, so each ratio is at most 1. For d = 3, sigma
    // = 1 and k = -1, e is -3.283 and the ratio exp(-(10.779 - 9) / 2) = 0.411.
    const double e = d + kTwoPi * k;
    // The nearest turn's term is exp(-0) = 1 exactly.
    const double r = k == 0 ? 1.0 : std::exp(-(e * e - d * d) / v);
    sum += r;
    first += r * e;
    second += r * e * e;
  }
  const double s2 = sigma * sigma;
  // The slopes of the log of a sum are averages weighted by its terms: e / sigma^2 by the mean,
  // e^2 / sigma^2 - 1 by log sigma.
  if (d_mean) *d_mean = first / sum / s2;
  if (d_log_sigma) *d_log_sigma = second / sum / s2 - 1.0;
  // The nearest turn's exponent, divided out of the sum, comes back as a plain number. At d = 3
  // and sigma = 0.01 it is -45000, whose exp would underflow to 0.
  return -(d * d) / v + std::log(sum) - std::log(sigma) - kLogSqrtTwoPi;
}

// The density as (1 + 2 * sum of q_n cos(n d)) / (2 pi), with q_n = exp(-n^2 sigma^2 / 2). The
// loop ends by q alone: at sigma 1.5 the seventh q is about 1e-24, so six terms count. At sigma
// 100 even the first is 0, which leaves exactly -log(2 pi).
double log_density_by_series(double d, double sigma, double* d_mean, double* d_log_sigma) {
  double sum = 1.0;
  double by_mean = 0.0;
  double by_log_sigma = 0.0;
  for (int n = 1;; ++n) {
    const double q = std::exp(-0.5 * n * n * sigma * sigma);
    if (q < 1e-20) break;
    sum += 2.0 * q * std::cos(n * d);
    by_mean += 2.0 * q * n * std::sin(n * d);
    by_log_sigma -= 2.0 * q * n * n * sigma * sigma * std::cos(n * d);
  }
  if (d_mean) *d_mean = by_mean / sum;
  if (d_log_sigma) *d_log_sigma = by_log_sigma / sum;
  return std::log(sum) - kLogTwoPi;
}

std::string state_name(int d, int k) {
  return "sub-state " + std::to_string(k) + " of " + std::string(1, kDirections[d]);
}

// Returns the first broken rule, or an empty string when all hold. The offsets of a turn or chord
// are checked even when its sigma of 0 switches that term off in log_state_density.
std::string params_error(const state_params& p, const std::string& name) {
  auto finite = [](double x) { return std::isfinite(x); };
  if (!finite(p.mean_offset) || std::fabs(p.mean_offset) > 100) return name + ": the mean must lie in [-100, 100]";
  if (!kSigmaRange.holds(p.sigma)) return name + ": sigma must lie in " + kSigmaRange.text();
  if (!finite(p.log_level) || std::fabs(p.log_level) > 100) return name + ": the log level must lie in [-100, 100]";
  if (!finite(p.turn_mean) || std::fabs(p.turn_mean) > 100) return name + ": the turn mean must lie in [-100, 100]";
  if (p.turn_sigma != 0.0 && !kSigmaRange.holds(p.turn_sigma))
    return name + ": the turn sigma must be 0 or lie in " + kSigmaRange.text();
  if (!kAdvanceRange.holds(p.advance)) return name + ": the advance share must lie in " + kAdvanceRange.text();
  if (!finite(p.chord_offset) || std::fabs(p.chord_offset) > 100)
    return name + ": the chord offset must lie in [-100, 100]";
  if (p.chord_sigma != 0.0 && !kSigmaRange.holds(p.chord_sigma))
    return name + ": the chord sigma must be 0 or lie in " + kSigmaRange.text();
  return {};
}

}  // namespace

state_model uniform_state_model(int substates, double sigma, double advance_root, double advance) {
  state_model m;
  m.substates = substates;
  state_params direction;
  direction.sigma = sigma;
  direction.advance = advance;
  m.directions.assign(static_cast<std::size_t>(kNumDirections) * substates, direction);
  // A wrapped normal this wide is the uniform density to the last bit.
  m.start.sigma = kSigmaRange.high;
  m.start.advance = advance_root;
  // Copied only after both of the start marker's fields are set, so the two markers are equal.
  m.end = m.start;
  m.wildcard_advance = advance;
  return m;
}

std::string state_model_error(const state_model& m) {
  if (m.substates < 1 || m.substates > kMaxSubstates)
    return "the number of sub-states must lie in [1, " + std::to_string(kMaxSubstates) + "]";
  // The counts are checked before the loop below asks for any state by direction and sub-state.
  if (m.directions.size() != static_cast<std::size_t>(kNumDirections) * m.substates)
    return "the model needs " + std::to_string(kNumDirections * m.substates) + " direction states";
  for (int d = 0; d < kNumDirections; ++d)
    for (int k = 0; k < m.substates; ++k) {
      std::string e = params_error(m.direction(d, k), state_name(d, k));
      if (!e.empty()) return e;
    }
  if (!m.word_starts.empty() && m.word_starts.size() != static_cast<std::size_t>(kNumDirections))
    return "the model needs no word-start states or " + std::to_string(kNumDirections);
  for (std::size_t d = 0; d < m.word_starts.size(); ++d) {
    std::string e = params_error(m.word_starts[d], std::string("the word-start state of ") + kDirections[d]);
    if (!e.empty()) return e;
  }
  for (std::string e : {params_error(m.start, "start marker"), params_error(m.end, "end marker")})
    if (!e.empty()) return e;
  if (!kAdvanceRange.holds(m.wildcard_advance))
    return "the wildcard's advance share must lie in " + kAdvanceRange.text();
  return {};
}

// Whole turns between x and the mean do not matter: x = 9 and mean 0.4 differ by 8.6, which counts
// as 2.317. The slopes are by the mean and by log sigma; a null pointer skips that one.
double log_wrapped_normal(double x, double mean, double sigma, double* d_mean, double* d_log_sigma) {
  const double d = wrap_to_pi(x - mean);
  return sigma < kSeriesSwitch ? log_density_by_turns(d, sigma, d_mean, d_log_sigma)
                               : log_density_by_series(d, sigma, d_mean, d_log_sigma);
}

// Wrapped, so crossing the cut at pi stays a small turn: from 3.1 to -3.1 is 0.083, not -6.2.
double turned_angle(double previous, double current) { return wrap_to_pi(current - previous); }

sample_features features_at(std::span<const double> angles, int t) {
  sample_features f;
  f.angle = angles[t];
  f.has_turn = t > 0;
  f.turn = t > 0 ? turned_angle(angles[t - 1], f.angle) : 0.0;
  const int last = static_cast<int>(angles.size()) - 1;
  double x = 0.0;
  double y = 0.0;
  // Unit vectors are summed rather than angles averaged: 3.1 and -3.1 then point to pi, not to 0.
  // Near either end of the stroke the window is cut short.
  for (int i = std::max(0, t - kChordReach); i <= std::min(last, t + kChordReach); ++i) {
    x += std::cos(angles[i]);
    y += std::sin(angles[i]);
  }
  f.chord = std::atan2(y, x);
  return f;
}

// Slopes by an offset equal those by the mean, as the direction is a constant. The slope fields of
// a turn or chord term that is left out are not written, so they keep what the caller put there.
double log_state_density(const state_params& p, double direction, const sample_features& f, density_slopes* slopes) {
  density_slopes ignored;
  density_slopes& d = slopes ? *slopes : ignored;
  const bool want = slopes != nullptr;
  double l = p.log_level + log_wrapped_normal(f.angle, direction + p.mean_offset, p.sigma, want ? &d.mean : nullptr,
                                              want ? &d.log_sigma : nullptr);
  if (p.turn_sigma > 0 && f.has_turn)
    l += log_wrapped_normal(f.turn, p.turn_mean, p.turn_sigma, want ? &d.turn_mean : nullptr,
                            want ? &d.turn_log_sigma : nullptr);
  if (p.chord_sigma > 0)
    l += log_wrapped_normal(f.chord, direction + p.chord_offset, p.chord_sigma, want ? &d.chord_mean : nullptr,
                            want ? &d.chord_log_sigma : nullptr);
  return l;
}

// strchr also finds the terminating zero, which would pass for a direction one past the last, so
// '\0' is turned away first.
int direction_index(char letter) {
  const char* at = letter == '\0' ? nullptr : std::strchr(kDirections, letter);
  return at ? static_cast<int>(at - kDirections) : -1;
}

// Sub-state 0 keeps the plain letter, so with one sub-state a word is spelled as itself. Direction
// 3, sub-state 5 gives 0x80 + 4 * 8 + 3 = 0xA3.
char state_symbol(int direction, int substate) {
  if (substate == 0) return kDirections[direction];
  return static_cast<char>(kFirstSubstateSymbol + (substate - 1) * kNumDirections + direction);
}

char word_start_symbol(int direction) { return static_cast<char>(kFirstWordStartSymbol + direction); }

// Word-start symbols give 0 as well, since they stand in the place of sub-state 0; contract_word
// relies on it.
int substate_of(char symbol) {
  const unsigned u = static_cast<unsigned char>(symbol);
  if (u < kFirstSubstateSymbol || u >= kFirstSubstateSymbol + (kMaxSubstates - 1) * kNumDirections) return 0;
  return static_cast<int>((u - kFirstSubstateSymbol) / kNumDirections) + 1;
}

char letter_of_state(char symbol) {
  const unsigned u = static_cast<unsigned char>(symbol);
  const bool word_start = u >= kFirstWordStartSymbol && u < kFirstWordStartSymbol + kNumDirections;
  // Has to come before the test for sub-state 0, which would hand the word-start symbol back as if
  // it were a letter.
  if (word_start) return kDirections[u - kFirstWordStartSymbol];
  if (substate_of(symbol) == 0) return symbol;
  return kDirections[(u - kFirstSubstateSymbol) % kNumDirections];
}

// "RU" with 3 sub-states becomes six symbols. Only the very first one can be a word start, and
// only if the word begins with a direction; other characters are copied once, whatever the number
// of sub-states.
std::string expand_word(std::string_view word, int substates, bool word_start) {
  std::string out;
  out.reserve(word.size() * substates);
  for (std::size_t i = 0; i < word.size(); ++i) {
    const int d = direction_index(word[i]);
    if (d < 0) {
      out += word[i];
      continue;
    }
    for (int k = 0; k < substates; ++k)
      out += i == 0 && k == 0 && word_start ? word_start_symbol(d) : state_symbol(d, k);
  }
  return out;
}

// Each letter has exactly one symbol of sub-state 0, its first, so a cut-off spelling still yields
// every letter it has begun.
std::string contract_word(std::string_view expanded) {
  std::string out;
  for (char c : expanded)
    if (substate_of(c) == 0) out += letter_of_state(c);
  return out;
}

}  // namespace vantrel
