/*
 * Scores a stroke against every word of the list and, when asked, yields the gradient of the true
 * word's log posterior and the occupancy sums behind expectation-maximisation. The constructor
 * flattens the model into a list of state densities and one chain of state numbers per word;
 * evaluate runs a scaled forward pass over each chain, turns the scores into posteriors, then runs
 * a backward pass for the words that matter. The vector functions map a model to unconstrained
 * numbers and back, and must agree with evaluate on state numbering and on the order of values
 * within a state. The scorer keeps pointers into the model, which must outlive it unchanged.
 */
#include "train_scoring.h"

#include <algorithm>
#include <cmath>

namespace vantrel::tool {
namespace {

// The angle between one direction and the next, pi / 4: direction 2 faces pi / 2.
constexpr double kQuarterTurn = 0.7853981633974483;
constexpr double kLogUniform = -1.8378770664093453;  // log(1 / 2pi)
// Log of probability 0: it marks a word the stroke cannot have been made by.
constexpr double kNone = -HUGE_VAL;
constexpr double kNegligible = 1e-10;  // posteriors below it add nothing to the gradient

double log_add(double a, double b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  const double high = std::max(a, b);
  return high + std::log1p(std::exp(-std::fabs(a - b)));
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

double wrap(double x) { return turned_angle(0.0, x); }

// The flat state order: sub-states direction by direction, word starts if there are any, start
// marker, end marker. With 3 sub-states, state 7 is sub-state 1 of direction 2. Any higher number
// falls through to the end marker, so the wildcard's must not come here.
const state_params& params_of(const state_model& m, int s) {
  const int directions = kNumDirections * m.substates;
  const int starts = directions + static_cast<int>(m.word_starts.size());
  return s < directions ? m.directions[s] : s < starts ? m.word_starts[s - directions] : s == starts ? m.start : m.end;
}

state_params& params_of(state_model& m, int s) {
  return const_cast<state_params&>(params_of(static_cast<const state_model&>(m), s));
}

}  // namespace

// The 2 are the markers. The wildcard is left out, having no parameters to train; its number is
// this count.
int trained_states(const state_model& m) {
  return kNumDirections * m.substates + static_cast<int>(m.word_starts.size()) + 2;
}

namespace {

// Word-start states count as letters; only the two markers at the end escape the bounds.
bool is_letter_state(const state_model& m, int s) { return s < trained_states(m) - 2; }

// offset = b tanh(v / b), and its inverse for |offset| < b.
double offset_parameter(double offset, double b) {
  // A bound of 0 or less means unbounded. The clamp keeps atanh finite, so an offset at or past
  // the bound does not survive the round trip: with b = 0.3927, 0.5 comes back as about 0.3923.
  return b > 0 ? b * std::atanh(std::clamp(offset / b, -0.999, 0.999)) : offset;
}
double bounded_offset(double v, double b) { return b > 0 ? b * std::tanh(v / b) : v; }
// sigma = b logistic(u), and its inverse; unbounded, the parameter is log sigma.
double sigma_parameter(double sigma, double b) {
  if (b <= 0) return std::log(sigma);
  // A sigma of b or more would have no finite logit; it enters as 0.999 b, so b = 1 and sigma = 2
  // give log 999, about 6.9.
  const double r = std::clamp(sigma / b, 1e-9, 0.999);
  return std::log(r / (1.0 - r));
}
double bounded_sigma(double u, double b) { return b > 0 ? b * logistic(u) : std::exp(u); }

}  // namespace

// Lays the states end to end, kParamsPerState values each: offset, sigma, level, advance, turn
// mean, turn sigma, chord offset, chord sigma. The readers below and the gradient in evaluate
// index by these positions.
std::vector<double> parameter_vector(const state_model& m, const state_bounds& bounds) {
  std::vector<double> x;
  for (int s = 0; s < trained_states(m); ++s) {
    const state_params& p = params_of(m, s);
    const state_bounds b = is_letter_state(m, s) ? bounds : state_bounds{};
    // An advance of exactly 1 would have an infinite logit.
    const double advance = std::min(p.advance, 1.0 - 1e-9);
    // A turn or chord sigma of 0 has no logarithm, so 1 stands in for it; model_from_vector skips
    // these values when its shape has that density off.
    x.insert(x.end(), {offset_parameter(p.mean_offset, b.offset), sigma_parameter(p.sigma, b.sigma), p.log_level,
                       std::log(advance / (1.0 - advance)), p.turn_mean,
                       std::log(p.turn_sigma > 0 ? p.turn_sigma : 1.0), offset_parameter(p.chord_offset, b.offset),
                       sigma_parameter(p.chord_sigma > 0 ? p.chord_sigma : 1.0, b.chord_sigma)});
  }
  return x;
}

// The shape supplies what the vector does not hold: the number of states, the wildcard's advance,
// and which states have turn and chord densities.
state_model model_from_vector(const std::vector<double>& x, const state_model& shape, const state_bounds& bounds) {
  state_model m = shape;
  for (int s = 0; s < trained_states(m); ++s) {
    state_params& p = params_of(m, s);
    const state_bounds b = is_letter_state(m, s) ? bounds : state_bounds{};
    const double* v = &x[static_cast<std::size_t>(s) * kParamsPerState];
    p.mean_offset = wrap(bounded_offset(v[0], b.offset));
    p.sigma = std::clamp(bounded_sigma(v[1], b.sigma), 1e-3, 100.0);
    p.log_level = std::clamp(v[2], -100.0, 100.0);
    // The lower limit keeps every trained transition possible however far a line search step goes.
    p.advance = std::clamp(logistic(v[3]), 1e-9, 1.0);
    // A sigma of 0 means the density is off. It has to stay 0, or the placeholder in the vector
    // would switch it on.
    if (params_of(shape, s).turn_sigma > 0) {
      p.turn_mean = wrap(v[4]);
      p.turn_sigma = std::clamp(std::exp(v[5]), 1e-3, 100.0);
    }
    if (params_of(shape, s).chord_sigma > 0) {
      p.chord_offset = wrap(bounded_offset(v[6], b.offset));
      p.chord_sigma = std::clamp(bounded_sigma(v[7], b.chord_sigma), 1e-3, 100.0);
    }
  }
  // The start marker's share moves only the labels, which the posterior
  // does not see: it keeps the end marker's.
  m.start.advance = m.end.advance;
  return m;
}

// Factors that carry a gradient taken by offset and log sigma over to the vector's own parameters.
// They stay 1 for markers and unbounded values, where the two agree; for a bounded offset the
// factor is 1 at v = 0 and falls towards 0 near the bound.
std::vector<double> parameter_slopes(const std::vector<double>& x, const state_model& shape,
                                     const state_bounds& bounds) {
  std::vector<double> slopes(x.size(), 1.0);
  for (int s = 0; s < trained_states(shape); ++s) {
    if (!is_letter_state(shape, s)) continue;
    const std::size_t at = static_cast<std::size_t>(s) * kParamsPerState;
    for (const std::size_t i : {at + 0, at + 6})
      if (bounds.offset > 0) {
        const double t = std::tanh(x[i] / bounds.offset);
        slopes[i] = 1.0 - t * t;
      }
    // d log(b logistic(u)) / du = 1 - logistic(u).
    if (bounds.sigma > 0) slopes[at + 1] = 1.0 - logistic(x[at + 1]);
    if (bounds.chord_sigma > 0) slopes[at + 7] = 1.0 - logistic(x[at + 7]);
  }
  return slopes;
}

stroke_scorer::stroke_scorer(const state_model& model, const training_words& words)
    : words_(words) {
  const int K = model.substates;
  const int trained = trained_states(model);
  const int directions = kNumDirections * K;
  const bool word_starts = !model.word_starts.empty();
  for (int s = 0; s < trained; ++s) {
    const state_params& p = params_of(model, s);
    // Integer division drops the sub-state: with K = 3, states 6 to 8 all face direction 2.
    // Markers have no direction of their own and measure from 0.
    const double base = s < directions                          ? kQuarterTurn * (s / K)
                        : word_starts && s < directions + kNumDirections ? kQuarterTurn * (s - directions)
                                                                          : 0.0;
    densities_.push_back({&p, base, 1.0 - p.advance, p.advance});
  }
  wildcard_ = trained;
  const double w = model.wildcard_advance;
  // Null parameters mark the wildcard, which evaluate gives the uniform density.
  densities_.push_back({nullptr, 0.0, 1.0 - w, w});
  for (const std::string& word : words.words) {
    // Chains are built back to front, since evaluate reads the samples from last to first.
    std::vector<int> chain{trained - 1};  // the end marker
    for (int i = static_cast<int>(word.size()) - 1; i >= 0; --i) {
      const int d = direction_index(word[i]);
      // A letter without a direction takes a single wildcard state, whatever K is.
      if (d < 0) {
        chain.push_back(wildcard_);
        continue;
      }
      // Sub-states go in reversed too, so the word-start state, replacing sub-state 0 of the first
      // letter, lands just before the start marker. With K = 2 and no word starts, a word of
      // direction 3 alone gives end, 7, 6, start.
      for (int k = K - 1; k >= 0; --k) chain.push_back(word_starts && i == 0 && k == 0 ? directions + d : d * K + k);
    }
    chain.push_back(trained - 2);  // the start marker
    chains_.push_back(std::move(chain));
  }
  std::vector<bool> used(densities_.size(), false);
  for (const std::vector<int>& chain : chains_)
    for (int s : chain) used[s] = true;
  for (std::size_t s = 0; s < used.size(); ++s)
    if (used[s]) used_.push_back(static_cast<int>(s));
}

// The stroke's word must be a valid index into the word list. Without gradient or statistics only
// the forward pass runs.
stroke_evaluation stroke_scorer::evaluate(const training_stroke& stroke, bool gradient, bool statistics) const {
  const int T = static_cast<int>(stroke.angles.size());
  const int S = static_cast<int>(densities_.size());
  const int trained = S - 1;
  // Log emissions e[t * S + s] and, for the gradient, their slopes.
  std::vector<double> e(static_cast<std::size_t>(T) * S);
  std::vector<density_slopes> slopes(gradient ? e.size() : 0);
  std::vector<sample_features> features(T);
  for (int t = 0; t < T; ++t) {
    features[t] = features_at(stroke.angles, t);
    for (int s = 0; s < S; ++s) {
      const state_density& q = densities_[s];
      const std::size_t at = static_cast<std::size_t>(t) * S + s;
      e[at] = q.params ? log_state_density(*q.params, q.direction, features[t], gradient ? &slopes[at] : nullptr)
                       : kLogUniform;
    }
  }
  // Emissions scaled per sample by the largest among the states the words
  // use, so that the chains run on plain products; the scale goes to the log.
  std::vector<double> p(e.size());
  std::vector<double> log_scale(T);
  for (int t = 0; t < T; ++t) {
    double largest = kNone;
    for (int s : used_) largest = std::max(largest, e[static_cast<std::size_t>(t) * S + s]);
    log_scale[t] = largest;
    // States outside used_ may come out above 1 here; no chain reads them.
    for (int s = 0; s < S; ++s) p[static_cast<std::size_t>(t) * S + s] = std::exp(e[static_cast<std::size_t>(t) * S + s] - largest);
  }
  // Chains run from the last sample back: step u is sample T - 1 - u.
  auto emission = [&](int u, int state) { return p[static_cast<std::size_t>(T - 1 - u) * S + state]; };

  const int W = static_cast<int>(chains_.size());
  std::vector<double> scores(W, kNone);
  std::vector<std::vector<double>> alphas(W);  // each step normalised to sum 1
  std::vector<std::vector<double>> sums(W);    // what each step was divided by
  for (int w = 0; w < W; ++w) {
    const std::vector<int>& chain = chains_[w];
    const int J = static_cast<int>(chain.size());
    // Each state takes at least one sample, so a longer chain cannot finish and its word stays
    // impossible. A chain holds at least the two markers, so an empty stroke skips every word.
    if (J > T) continue;
    std::vector<double>& alpha = alphas[w];
    std::vector<double>& c = sums[w];
    // Only the backward pass reads the rows before the last: without it two
    // rows in turn do.
    const int rows = gradient || statistics ? T : 2;
    auto row = [&](int u) { return static_cast<std::size_t>(u % rows) * J; };
    alpha.assign(static_cast<std::size_t>(rows) * J, 0.0);
    c.assign(T, 0.0);
    double log_z = 0.0;
    bool reached = true;
    for (int u = 0; u < T && reached; ++u) {
      double* cur = &alpha[row(u)];
      if (u == 0) {
        // Every path begins in the end marker; the other states stay at 0.
        cur[0] = emission(0, chain[0]);
      } else {
        const double* prev = &alpha[row(u - 1)];
        for (int j = 0; j < J; ++j) {
          // The last state has nowhere to go, so it stays with probability 1 and its own advance
          // is not used.
          const double stay = prev[j] * (j == J - 1 ? 1.0 : densities_[chain[j]].stay);
          const double advance = j > 0 ? prev[j - 1] * densities_[chain[j - 1]].advance : 0.0;
          cur[j] = (stay + advance) * emission(u, chain[j]);
        }
      }
      double sum = 0.0;
      for (int j = 0; j < J; ++j) sum += cur[j];
      // Nothing left to divide by: the word keeps the score kNone.
      reached = sum > 0;
      c[u] = sum;
      for (int j = 0; j < J && reached; ++j) cur[j] /= sum;
      // The sums and the sample's scale together restore the likelihood that normalising took out.
      if (reached) log_z += std::log(sum) + log_scale[T - 1 - u];
    }
    // Only paths that have arrived in the start marker by the first sample count as the word.
    const double last = alpha[row(T - 1) + J - 1];
    if (reached && last > 0) scores[w] = log_z + std::log(last) + words_.log_priors[w];
  }

  stroke_evaluation out;
  double total = kNone;
  for (int w = 0; w < W; ++w) {
    total = log_add(total, scores[w]);
    if (scores[w] > scores[out.decoded]) out.decoded = w;
  }
  const int truth = stroke.word;
  out.possible = scores[truth] != kNone;
  // The true word is part of the total, so this is 0 at best, up to rounding.
  out.log_posterior = out.possible ? scores[truth] - total : kNone;
  if (gradient) out.gradient.assign(static_cast<std::size_t>(trained) * kParamsPerState, 0.0);
  if (statistics) out.statistics.assign(trained, state_statistics{});
  if (!out.possible || (!gradient && !statistics)) return out;

  std::vector<double> beta;
  for (int w = 0; w < W; ++w) {
    if (scores[w] == kNone) continue;
    const double posterior = std::exp(scores[w] - total);
    // The derivative of log posterior weighs each word's score by this. If the true word has
    // posterior 0.7 and a rival 0.2, they count 0.3 and -0.2: the truth is pulled closer, the
    // rival pushed away.
    const double coefficient = (w == truth ? 1.0 : 0.0) - posterior;
    const bool for_gradient = gradient && std::fabs(coefficient) > kNegligible;
    // Occupancy sums come from the true word's chain alone; competitors shape only the gradient.
    const bool for_statistics = statistics && w == truth;
    if (!for_gradient && !for_statistics) continue;
    const std::vector<int>& chain = chains_[w];
    const int J = static_cast<int>(chain.size());
    const std::vector<double>& alpha = alphas[w];
    const std::vector<double>& c = sums[w];
    // beta scaled by the same sums: alpha * beta / last is the occupancy.
    beta.assign(static_cast<std::size_t>(T) * J, 0.0);
    // The mirror of the forward pass's end: a path must finish in the start marker.
    beta[static_cast<std::size_t>(T - 1) * J + J - 1] = 1.0;
    for (int u = T - 2; u >= 0; --u) {
      const double* next = &beta[static_cast<std::size_t>(u + 1) * J];
      double* cur = &beta[static_cast<std::size_t>(u) * J];
      for (int j = 0; j < J; ++j) {
        const double stay = (j == J - 1 ? 1.0 : densities_[chain[j]].stay) * emission(u + 1, chain[j]) * next[j];
        const double advance = j < J - 1 ? densities_[chain[j]].advance * emission(u + 1, chain[j + 1]) * next[j + 1] : 0.0;
        cur[j] = (stay + advance) / c[u + 1];
      }
    }
    const double last = alpha[static_cast<std::size_t>(T - 1) * J + J - 1];
    for (int u = 0; u < T; ++u) {
      const int t = T - 1 - u;
      const sample_features& f = features[t];
      for (int j = 0; j < J; ++j) {
        const std::size_t at = static_cast<std::size_t>(u) * J + j;
        const double occupancy = alpha[at] * beta[at] / last;
        // A word that repeats a letter has the same state at several places in its chain, hence
        // the sums below.
        const int s = chain[j];
        const state_density& q = densities_[s];
        double stay = 0.0;
        double advance = 0.0;
        // Expected transitions out of place j between steps u - 1 and u; the first step has none
        // before it, and the last place has no choice to learn. In the gradient they balance at
        // the observed share: 1 advance and 4 stays at advance 0.2 give 0.8 - 0.8 = 0.
        if (u > 0 && j < J - 1) {
          const double from = alpha[at - J] / (c[u] * last);
          stay = from * q.stay * emission(u, s) * beta[at];
          advance = from * q.advance * emission(u, chain[j + 1]) * beta[at + 1];
        }
        // The wildcard must be skipped: its parameters are null and the outputs have no room for
        // it.
        if (s == wildcard_ || occupancy + stay + advance == 0.0) continue;
        if (for_gradient) {
          const density_slopes& slope = slopes[static_cast<std::size_t>(t) * S + s];
          double* g = &out.gradient[static_cast<std::size_t>(s) * kParamsPerState];
          const double k = coefficient * occupancy;
          g[0] += k * slope.mean;
          g[1] += k * slope.log_sigma;
          g[2] += k;
          g[4] += k * slope.turn_mean;
          g[5] += k * slope.turn_log_sigma;
          g[6] += k * slope.chord_mean;
          g[7] += k * slope.chord_log_sigma;
          // d log a / dz = 1 - a and d log (1 - a) / dz = -a for a = logistic(z).
          g[3] += coefficient * (advance * (1.0 - q.advance) - stay * q.advance);
        }
        if (for_statistics) {
          state_statistics& st = out.statistics[s];
          // The letter's direction as the mean less its offset, rounded as
          // it always was, so that models trained before come out the same.
          const double base = (q.direction + q.params->mean_offset) - q.params->mean_offset;
          const double r = f.angle - base;
          st.weight += occupancy;
          // Summing sines and cosines lets maximise take a mean angle by atan2 without trouble
          // where angles wrap round.
          st.sine += occupancy * std::sin(r);
          st.cosine += occupancy * std::cos(r);
          // Turns carry a weight of their own, as a sample without one must not dilute their
          // spread.
          if (f.has_turn) {
            st.turn_weight += occupancy;
            st.turn_sine += occupancy * std::sin(f.turn);
            st.turn_cosine += occupancy * std::cos(f.turn);
          }
          st.chord_sine += occupancy * std::sin(f.chord - q.direction);
          st.chord_cosine += occupancy * std::cos(f.chord - q.direction);
          st.advances += advance;
          st.stays += stay;
        }
      }
    }
  }
  return out;
}

}  // namespace vantrel::tool
