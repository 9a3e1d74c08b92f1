// Expectation-maximisation and discriminative refinement of a state model.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "train_scoring.h"
#include "vantrel/format_string.h"
#include "vantrel/model_settings.h"
#include "vantrel/toolkit/state_training.h"

namespace vantrel::tool {
namespace {

// A letter's states keep within half the way to the neighbouring
// directions, and none is as wide as to read them too.
constexpr state_bounds kLetterBounds{0.39269908169872414, 1.0, 1.5};

constexpr double kLogFloor = -27.631021115928547;  // log(1e-12): one hopeless stroke does not swamp the mean

// Every stroke evaluated, on `threads` threads, results by stroke: the sums
// made from them keep the stroke order, so any thread count gives the same.
std::vector<stroke_evaluation> evaluate_all(const stroke_scorer& scorer, const std::vector<training_stroke>& strokes,
                                            bool gradient, bool statistics, int threads) {
  std::vector<stroke_evaluation> out(strokes.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < strokes.size(); i = next++) out[i] = scorer.evaluate(strokes[i], gradient, statistics);
  };
  const int workers = std::clamp<int>(threads, 1, static_cast<int>(std::max<std::size_t>(1, strokes.size())));
  std::vector<std::jthread> pool;
  for (int w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  return out;
}

std::vector<state_params*> trained_params(state_model& m) {
  std::vector<state_params*> out;
  for (state_params& p : m.directions) out.push_back(&p);
  for (state_params& p : m.word_starts) out.push_back(&p);
  out.push_back(&m.start);
  out.push_back(&m.end);
  return out;
}

double floored(double log_posterior) { return std::max(log_posterior, kLogFloor); }

// The M step of one state from its occupancy sums; states with too little
// weight keep what they had.
void maximise(state_params& p, const state_statistics& st, bool marker, const training_options& options) {
  const bool uniform = marker && options.free_markers;
  const bool turn = options.turn && !uniform;
  const bool widths = options.em_widths && !uniform;
  constexpr double kEnough = 1.0;  // samples
  const double limit = marker || !options.bounded_states ? HUGE_VAL : kLetterBounds.offset;
  if (st.weight >= kEnough && !uniform) p.mean_offset = std::clamp(std::atan2(st.sine, st.cosine), -limit, limit);
  if (widths && st.weight >= kEnough) {
    const double r = std::hypot(st.sine, st.cosine) / st.weight;
    const double sigma = r >= 1.0 ? 0.0 : std::sqrt(-2.0 * std::log(r));
    p.sigma = std::clamp(sigma, marker ? 0.5 : 0.03, marker ? 100.0 : 3.0);
  }
  if (turn && st.turn_weight >= kEnough) p.turn_mean = std::atan2(st.turn_sine, st.turn_cosine);
  if (turn && widths && st.turn_weight >= kEnough) {
    const double r = std::hypot(st.turn_sine, st.turn_cosine) / st.turn_weight;
    p.turn_sigma = std::clamp(r >= 1.0 ? 0.0 : std::sqrt(-2.0 * std::log(r)), 0.03, 3.0);
  }
  if (options.chord && !uniform && st.weight >= kEnough)
    p.chord_offset = std::clamp(std::atan2(st.chord_sine, st.chord_cosine), -limit, limit);
  if (st.advances + st.stays >= kEnough) p.advance = std::clamp(st.advances / (st.advances + st.stays), 0.005, 0.995);
}

// 1 for every parameter of a state that the chain of some stroke's word
// passes through, 0 for the states only competitors use.
std::vector<double> labelled_parameters(const state_model& m, const training_words& words,
                                        const std::vector<training_stroke>& strokes) {
  const stroke_scorer scorer(m, words);
  std::vector<bool> labelled(words.words.size(), false);
  for (const training_stroke& s : strokes) labelled[s.word] = true;
  std::vector<double> mask(static_cast<std::size_t>(trained_states(m)) * kParamsPerState, 0.0);
  for (std::size_t w = 0; w < labelled.size(); ++w) {
    if (!labelled[w]) continue;
    for (int state : scorer.chain(static_cast<int>(w)))
      if (state < trained_states(m))
        std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(state) * kParamsPerState, kParamsPerState, 1.0);
  }
  return mask;
}

// Mean log posterior of the true words less the penalty, and its gradient.
struct objective {
  const state_model& shape;
  const training_words& words;
  const std::vector<training_stroke>& strokes;
  const std::vector<double>& origin;
  const std::vector<double>& mask;  // 0: the parameter stays where it starts
  const state_bounds& bounds;
  double penalty;
  int threads;

  double operator()(const std::vector<double>& x, std::vector<double>& gradient) const {
    const state_model m = model_from_vector(x, shape, bounds);
    const stroke_scorer scorer(m, words);
    const std::vector<stroke_evaluation> results = evaluate_all(scorer, strokes, true, false, threads);
    gradient.assign(x.size(), 0.0);
    double value = 0.0;
    const double n = static_cast<double>(std::max<std::size_t>(1, strokes.size()));
    // The floor is for reporting only: a floored stroke would add a
    // gradient to a flat objective, and the line search would stall.
    for (const stroke_evaluation& r : results) {
      if (!r.possible) continue;
      value += r.log_posterior / n;
      for (std::size_t i = 0; i < x.size(); ++i) gradient[i] += r.gradient[i] / n;
    }
    const std::vector<double> slopes = parameter_slopes(x, shape, bounds);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double d = x[i] - origin[i];
      value -= 0.5 * penalty * d * d;
      gradient[i] = (gradient[i] * slopes[i] - penalty * d) * mask[i];
    }
    return value;
  }
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

training_words make_training_words(const std::vector<std::string>& words, const std::vector<double>& weights) {
  std::map<std::string, double> weight_of;
  std::vector<std::string> order;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!weight_of.contains(words[i])) order.push_back(words[i]);
    weight_of[words[i]] += weights[i];
  }
  double total = 0.0;
  for (const auto& [word, weight] : weight_of) total += weight;
  training_words out;
  for (const std::string& word : order) {
    out.words.push_back(word);
    // Weights summing to 0 count as uniform, as the tries take them.
    const double p = total > 0 ? weight_of[word] / total : 1.0 / static_cast<double>(order.size());
    out.log_priors.push_back(std::log(p));
  }
  return out;
}

training_score score_strokes(const state_model& model, const training_words& words,
                             const std::vector<training_stroke>& strokes, int threads) {
  const stroke_scorer scorer(model, words);
  training_score score;
  for (const stroke_evaluation& r : evaluate_all(scorer, strokes, false, false, threads)) {
    ++score.strokes;
    score.decoded.push_back(r.decoded);
    score.log_posteriors.push_back(floored(r.log_posterior));
    score.mean_log_posterior += score.log_posteriors.back();
  }
  for (std::size_t i = 0; i < strokes.size(); ++i) score.correct += score.decoded[i] == strokes[i].word;
  if (score.strokes > 0) score.mean_log_posterior /= score.strokes;
  return score;
}

state_model initial_state_model(int substates, double sigma, double advance_root, double advance,
                                const initial_densities& densities) {
  // K sub-states in a row last as long as the one state did when each
  // passes on K times the share.
  state_model m = uniform_state_model(substates, sigma, advance_root, std::min(0.95, substates * advance));
  m.wildcard_advance = advance;
  // Markers all but uniform, yet wide of the uniform density's flat
  // gradient, so that their densities can be learned.
  m.start.sigma = 2.0;
  m.end.sigma = 2.0;
  // Word-start states begin as the sub-states they stand for.
  if (densities.word_start)
    for (int d = 0; d < kNumDirections; ++d) m.word_starts.push_back(m.direction(d, 0));
  // Turning and chord densities start wide: they begin by saying little.
  for (state_params* p : trained_params(m)) {
    if (densities.turn) p->turn_sigma = 1.0;
    if (densities.chord) p->chord_sigma = 1.0;
  }
  // Free markers are uniform in every angle they read: no gradient moves a
  // density this wide. They keep turning and chord densities like every
  // other state, or leaving them out would favour the markers by the
  // density of the uniform angle, sample after sample.
  if (densities.free_markers)
    for (state_params* p : {&m.start, &m.end}) {
      p->sigma = kSigmaRange.high;
      if (densities.turn) p->turn_sigma = kSigmaRange.high;
      if (densities.chord) p->chord_sigma = kSigmaRange.high;
    }
  return m;
}

std::array<double, kNumDirections> direction_slants(const state_model& start, const training_words& words,
                                                    const std::vector<training_stroke>& labelled, int threads) {
  const int first_word_start = kNumDirections * start.substates;
  std::array<double, kNumDirections> sine{}, cosine{};
  for (const stroke_evaluation& r : evaluate_all(stroke_scorer(start, words), labelled, false, true, threads)) {
    if (!r.possible) continue;
    for (int d = 0; d < kNumDirections; ++d) {
      auto add = [&](const state_statistics& a) {
        sine[d] += a.sine;
        cosine[d] += a.cosine;
      };
      for (int k = 0; k < start.substates; ++k) add(r.statistics[d * start.substates + k]);
      if (!start.word_starts.empty()) add(r.statistics[first_word_start + d]);
    }
  }
  std::array<double, kNumDirections> slants{};
  for (int d = 0; d < kNumDirections; ++d)
    if (sine[d] != 0.0 || cosine[d] != 0.0) slants[d] = std::atan2(sine[d], cosine[d]);
  return slants;
}

state_model expectation_maximisation(const state_model& start, const training_words& words,
                                     const std::vector<training_stroke>& strokes, const training_options& options) {
  state_model m = start;
  const int states = trained_states(m);
  const std::vector<state_params*> params = trained_params(m);
  for (int it = 0; it < options.em_iterations; ++it) {
    const stroke_scorer scorer(m, words);
    const std::vector<stroke_evaluation> results = evaluate_all(scorer, strokes, false, true, options.threads);
    std::vector<state_statistics> sums(states);
    for (const stroke_evaluation& r : results) {
      if (!r.possible) continue;
      for (int s = 0; s < states; ++s) {
        const state_statistics& a = r.statistics[s];
        state_statistics& b = sums[s];
        b.weight += a.weight;
        b.sine += a.sine;
        b.cosine += a.cosine;
        b.turn_weight += a.turn_weight;
        b.turn_sine += a.turn_sine;
        b.turn_cosine += a.turn_cosine;
        b.chord_sine += a.chord_sine;
        b.chord_cosine += a.chord_cosine;
        b.advances += a.advances;
        b.stays += a.stays;
      }
    }
    for (int s = 0; s < states - 2; ++s) maximise(*params[s], sums[s], false, options);
    maximise(m.start, sums[states - 2], true, options);
    maximise(m.end, sums[states - 1], true, options);
    m.start.advance = m.end.advance;
    if (options.on_progress)
      options.on_progress(format_string("expectation-maximisation %d/%d", it + 1, options.em_iterations),
                          double(it + 1) / options.em_iterations);
  }
  return m;
}

// L-BFGS with a backtracking line search, on the negated objective.
state_model discriminative_training(const state_model& start, const training_words& words,
                                    const std::vector<training_stroke>& strokes, const training_options& options,
                                    int iterations, const std::function<void(int, const state_model&)>& on_checkpoint) {
  constexpr int kMemory = 8;
  const state_bounds bounds = options.bounded_states ? kLetterBounds : state_bounds{};
  std::vector<double> x = parameter_vector(start, bounds);
  const std::vector<double> origin = x;
  const std::vector<double> mask = labelled_parameters(start, words, strokes);
  const objective f{start, words, strokes, origin, mask, bounds, options.penalty, options.threads};
  std::vector<double> g;
  double value = f(x, g);
  std::vector<std::vector<double>> s_list;
  std::vector<std::vector<double>> y_list;
  auto checkpoint = [&](int it) {
    if (on_checkpoint && std::find(options.checkpoints.begin(), options.checkpoints.end(), it) != options.checkpoints.end())
      on_checkpoint(it, model_from_vector(x, start, bounds));
  };
  checkpoint(0);
  bool converged = false;
  for (int it = 1; it <= iterations; ++it) {
    if (!converged) {
      // Ascent direction d = H g by the two-loop recursion.
      std::vector<double> d = g;
      std::vector<double> alpha(s_list.size());
      for (int k = static_cast<int>(s_list.size()) - 1; k >= 0; --k) {
        alpha[k] = dot(s_list[k], d) / dot(y_list[k], s_list[k]);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] -= alpha[k] * y_list[k][i];
      }
      const double scale = s_list.empty() ? 1.0 / std::max(1.0, std::sqrt(dot(g, g)))
                                          : dot(s_list.back(), y_list.back()) / dot(y_list.back(), y_list.back());
      for (double& v : d) v *= scale;
      for (std::size_t k = 0; k < s_list.size(); ++k) {
        const double beta = dot(y_list[k], d) / dot(y_list[k], s_list[k]);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] += (alpha[k] - beta) * s_list[k][i];
      }
      if (dot(d, g) <= 0) {
        d = g;
        for (double& v : d) v /= std::max(1.0, std::sqrt(dot(g, g)));
        s_list.clear();
        y_list.clear();
      }
      const double slope = dot(d, g);
      double step = 1.0;
      std::vector<double> x_new(x.size());
      std::vector<double> g_new;
      double value_new = value;
      bool accepted = false;
      for (int tries = 0; tries < 30 && !accepted; ++tries, step *= 0.5) {
        for (std::size_t i = 0; i < x.size(); ++i) x_new[i] = x[i] + step * d[i];
        value_new = f(x_new, g_new);
        accepted = value_new >= value + 1e-4 * step * slope;
      }
      if (!accepted) {
        converged = true;
      } else {
        std::vector<double> s(x.size()), y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
          s[i] = x_new[i] - x[i];
          y[i] = g[i] - g_new[i];  // the gradient of the negated objective changes by -(g_new - g)
        }
        if (dot(s, y) > 1e-12) {
          s_list.push_back(std::move(s));
          y_list.push_back(std::move(y));
          if (static_cast<int>(s_list.size()) > kMemory) {
            s_list.erase(s_list.begin());
            y_list.erase(y_list.begin());
          }
        }
        converged = value_new - value < 1e-9;
        x = x_new;
        g = g_new;
        value = value_new;
      }
    }
    if (options.on_progress)
      options.on_progress(format_string("discriminative %d/%d: objective %.5f", it, iterations, value),
                          double(it) / iterations);
    checkpoint(it);
  }
  return model_from_vector(x, start, bounds);
}

}  // namespace vantrel::tool
