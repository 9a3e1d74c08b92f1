// The decoder object: a shared index (both tries and the relation as flat
// tables) and the per-node tables of its settings, over which the message
// passes run in checkpointed segments; each step's label comes from the best word's own entries. Every
// sum keeps the order of the reference operations (transition_forward,
// dist_given_obs, unify_dists), so every weight is bit-identical to theirs.
#include "vantrel/decoder.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "checkpointed_passes.h"
#include "decoder_internals.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "index_tables.h"
#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

void check_settings(const model_settings& s) {
  const std::string error = settings_error(s);
  if (!error.empty()) throw std::invalid_argument(error);
}

// decode_options::threads: 0 for every available core, else at most that many.
int worker_limit(int threads) { return std::max(1, threads > 0 ? threads : available_cores()); }

// Step 0 over every entry: the best word (arg-max from 0.0, first of equal
// maxima) into `result`, and the `top` start entries ranked by weight.
// Returns the best entry.
int choose_best_word(const index_tables& index, const double* forward, const double* backward,
                     double angle, double sigma, int top, decode_result& result) {
  const entry_view rel = view_of(index.entries);
  double table[256];
  fill_likelihood_table(angle, sigma, table);
  const double total = entry_total(rel, forward, backward, table);
  int best = 0;
  double best_weight = 0.0;
  for (int i = 0; i < rel.num_entries; ++i) {
    const double w = entry_weight(rel, i, forward, backward, table, total);
    if (w > best_weight) {
      best_weight = w;
      best = i;
    }
    if (top > 0 && rel.prefix_ids[i] == 0) result.top.push_back({index.words[index.entries.word_of_entry[i]], w, i});
  }
  result.word = index.words[index.entries.word_of_entry[best]];
  result.probability = best_weight;
  // No entry has weight: every weight above is 0/0.
  result.fits = total > 0;
  if (!result.fits)
    for (word_probability& w : result.top) w.probability = 0.0;
  std::stable_sort(result.top.begin(), result.top.end(), [](const word_probability& a, const word_probability& b) {
    return a.probability > b.probability;
  });
  if (static_cast<int>(result.top.size()) > top) result.top.resize(top);
  return best;
}

// backward[0] from the backward pass alone, keeping no other row.
std::vector<double> backward_start(const flat_trie& suffix, std::span<const double> angles, double sigma) {
  const int T = static_cast<int>(angles.size());
  std::vector<double> row(suffix.size(), 0.0);
  row[0] = 1.0;
  if (T == 1) return row;
  trie_walker walker(suffix, angles, sigma);
  walker.start(row.data(), T - 1);
  for (int t = T - 2; t >= 0; --t) walker.step(t == 0 ? row.data() : nullptr, t > 0 ? t : -1);
  return row;
}

}  // namespace

int available_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

struct decoder::impl {
  std::shared_ptr<const decoder_index> index;
  model_settings settings;
  flat_trie prefix_tables;
  flat_trie suffix_tables;
};

decoder::decoder(std::shared_ptr<const decoder_index> index, const model_settings& settings) {
  check_settings(settings);
  if (index == nullptr) throw std::invalid_argument("no decoder index");
  auto p = std::make_unique<impl>();
  p->settings = settings;
  p->prefix_tables = flatten_trie(index->tables().prefix, settings.advance_root, settings.advance);
  p->suffix_tables = flatten_trie(index->tables().suffix, settings.advance_root, settings.advance);
  p->index = std::move(index);
  impl_ = std::move(p);
}

namespace {

// Bad settings are refused before the index is built.
std::shared_ptr<const decoder_index> index_for(const stringdist& dictionary, const model_settings& settings) {
  check_settings(settings);
  return make_decoder_index(dictionary);
}

}  // namespace

decoder::decoder(const stringdist& dictionary, const model_settings& settings)
    : decoder(index_for(dictionary, settings), settings) {}

decoder::~decoder() = default;
decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;

const prefix_tree& decoder::prefix_trie() const { return impl_->index->prefix_trie(); }
const prefix_tree& decoder::suffix_trie() const { return impl_->index->suffix_trie(); }
const unification_relation& decoder::relation() const { return impl_->index->relation(); }
const std::shared_ptr<const decoder_index>& decoder::index() const { return impl_->index; }
const model_settings& decoder::settings() const { return impl_->settings; }
int decoder::num_words() const { return impl_->index->num_words(); }

const flat_trie& decoder_internals::prefix_tables(const decoder& dec) { return dec.impl_->prefix_tables; }
std::span<const int> decoder_internals::word_of_entry(const decoder& dec) {
  return dec.impl_->index->tables().entries.word_of_entry;
}

void decoder_internals::check_angles(std::span<const double> angles) {
  if (angles.empty()) throw std::invalid_argument("no angles to decode");
  for (double a : angles) {
    if (!std::isfinite(a)) throw std::invalid_argument("an angle is not finite");
  }
}

decode_result decoder::decode(std::span<const double> angles, const decode_options& options) const {
  decoder_internals::check_angles(angles);
  const impl& d = *impl_;
  const index_tables& index = d.index->tables();
  const entry_view rel = view_of(index.entries);
  const int T = static_cast<int>(angles.size());
  decode_result result;
  if (!options.labels) {
    std::vector<double> forward(d.prefix_tables.size(), 0.0);
    forward[0] = 1.0;
    const std::vector<double> backward = backward_start(d.suffix_tables, angles, d.settings.sigma);
    choose_best_word(index, forward.data(), backward.data(), angles[0], d.settings.sigma, options.top, result);
    return result;
  }
  const pass_plan plan = plan_passes(T, d.prefix_tables.size(), d.suffix_tables.size(), rel.num_entries,
                                     worker_limit(options.threads));
  checkpointed_passes passes(d.prefix_tables, d.suffix_tables, angles, d.settings.sigma, plan);
  const int best = choose_best_word(index, passes.forward_start(), passes.backward_start(), angles[0],
                                    d.settings.sigma, options.top, result);
  const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
  const std::size_t width = result.word.size();
  if (options.position_weights) result.position_weights.assign(width * T, 0.0);
  result.labels.resize(T);
  // The best word's strongest entry per step, among weights normalised over
  // every entry (rounding can make distinct products equal after division).
  passes.visit([&](int t, const double* forward, const double* backward) {
    double table[256];
    fill_likelihood_table(angles[t], d.settings.sigma, table);
    const double total = entry_total(rel, forward, backward, table);
    int pick = 0;
    double pick_weight = 0.0;
    for (int i : own) {
      const double w = entry_weight(rel, i, forward, backward, table, total);
      if (w > pick_weight) {
        pick_weight = w;
        pick = i;
      }
      if (options.position_weights)
        result.position_weights[t * width + index.entries.position_of_entry[i]] = std::isnan(w) ? 0.0 : w;
    }
    result.labels[t] = rel.labels[pick];
  });
  return result;
}

}  // namespace vantrel
