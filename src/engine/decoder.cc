// The decoder object: a shared index (both tries and the relation as flat
// tables) and the per-node tables of its settings, over which the message
// passes run in checkpointed segments; each step's label comes from the best word's own entries. Every
// sum keeps the order of the reference operations (transition_forward,
// dist_given_obs, unify_dists), so every weight is bit-identical to theirs.
#include "vantrel/decoder.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "checkpointed_passes.h"
#include "decoder_internals.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "index_tables.h"
#include "learned_index.h"
#include "step_likelihoods.h"
#include "vantrel/likelihood.h"
#include "vantrel/state_model.h"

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
                     const step_likelihoods& likelihoods, int top, decode_result& result) {
  const entry_view rel = view_of(index.entries);
  double table[256];
  likelihoods.fill(0, table);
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

// The characters of the trie's nodes.
std::array<bool, 256> node_characters(const flat_trie& trie) {
  std::array<bool, 256> present{};
  for (const flat_node& node : trie.nodes) present[node.ch] = true;
  return present;
}

// backward[0] from the backward pass alone, keeping no other row.
std::vector<double> backward_start(const flat_trie& suffix, const step_likelihoods& likelihoods) {
  const int T = likelihoods.steps();
  std::vector<double> row(suffix.size(), 0.0);
  row[0] = 1.0;
  if (T == 1) return row;
  trie_walker walker(suffix, likelihoods);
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
  // What the passes run over: the index itself, or for a learned model its
  // words spelled in states.
  std::shared_ptr<const decoder_index> spelled;
  model_settings settings;
  flat_trie prefix_tables;
  flat_trie suffix_tables;
  std::unique_ptr<state_symbols> states;  // a learned model's; null for the standard model
  std::vector<int> letter_position;       // a learned model's: each entry's position in the marked word

  step_likelihoods likelihoods(std::span<const double> angles) const {
    return states ? step_likelihoods(angles, states.get()) : step_likelihoods(angles, settings.sigma);
  }
  std::span<const int> position_of_entry() const {
    return states ? std::span<const int>(letter_position) : spelled->tables().entries.position_of_entry;
  }
};

decoder::decoder(std::shared_ptr<const decoder_index> index, const model_settings& settings) {
  check_settings(settings);
  if (index == nullptr) throw std::invalid_argument("no decoder index");
  auto p = std::make_unique<impl>();
  p->settings = settings;
  if (settings.states) {
    const state_model& m = *settings.states;
    p->spelled = make_decoder_index(spelled_word_list(index->tables(), m.substates).get());
    const index_tables& spelled = p->spelled->tables();
    p->prefix_tables = flatten_trie(spelled.prefix, state_advances(m, m.start.advance));
    p->suffix_tables = flatten_trie(spelled.suffix, state_advances(m, m.end.advance));
    p->states = std::make_unique<state_symbols>(m, node_characters(p->prefix_tables));
    p->letter_position = letter_positions(spelled);
  } else {
    p->spelled = index;
    p->prefix_tables = flatten_trie(index->tables().prefix, settings.advance_root, settings.advance);
    p->suffix_tables = flatten_trie(index->tables().suffix, settings.advance_root, settings.advance);
  }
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
  return dec.impl_->spelled->tables().entries.word_of_entry;
}

step_likelihoods decoder_internals::likelihoods(const decoder& dec, std::span<const double> angles) {
  return dec.impl_->likelihoods(angles);
}

const trie_table* decoder_internals::spelled_prefix(const decoder& dec) {
  return dec.impl_->states ? &dec.impl_->spelled->tables().prefix : nullptr;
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
  const index_tables& index = d.spelled->tables();
  const entry_view rel = view_of(index.entries);
  const int T = static_cast<int>(angles.size());
  const step_likelihoods likelihoods = d.likelihoods(angles);
  decode_result result;
  // A learned model's tries spell words in states; the result names letters.
  auto name_letters = [&] {
    if (!d.states) return;
    result.word = contract_word(result.word);
    for (word_probability& w : result.top) w.word = contract_word(w.word);
  };
  if (!options.labels) {
    std::vector<double> forward(d.prefix_tables.size(), 0.0);
    forward[0] = 1.0;
    const std::vector<double> backward = backward_start(d.suffix_tables, likelihoods);
    choose_best_word(index, forward.data(), backward.data(), likelihoods, options.top, result);
    name_letters();
    return result;
  }
  const pass_plan plan = plan_passes(T, d.prefix_tables.size(), d.suffix_tables.size(), rel.num_entries,
                                     worker_limit(options.threads));
  checkpointed_passes passes(d.prefix_tables, d.suffix_tables, likelihoods, plan);
  const int best =
      choose_best_word(index, passes.forward_start(), passes.backward_start(), likelihoods, options.top, result);
  name_letters();
  const std::span<const int> position_of_entry = d.position_of_entry();
  const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
  const std::size_t width = result.word.size();
  if (options.position_weights) result.position_weights.assign(width * T, 0.0);
  result.labels.resize(T);
  // The best word's strongest entry per step, among weights normalised over
  // every entry (rounding can make distinct products equal after division).
  passes.visit([&](int t, const double* forward, const double* backward) {
    double table[256];
    likelihoods.fill(t, table);
    const double total = entry_total(rel, forward, backward, table);
    int pick = 0;
    double pick_weight = 0.0;
    for (int i : own) {
      const double w = entry_weight(rel, i, forward, backward, table, total);
      if (w > pick_weight) {
        pick_weight = w;
        pick = i;
      }
      // A letter's sub-states add up (0 + w is w: the standard model's weights are as they were).
      if (options.position_weights)
        result.position_weights[t * width + position_of_entry[i]] += std::isnan(w) ? 0.0 : w;
    }
    result.labels[t] = d.states ? letter_of_state(rel.labels[pick]) : rel.labels[pick];
  });
  return result;
}

}  // namespace vantrel
