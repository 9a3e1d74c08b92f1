// The decoder object: both tries, the relation walked out of them, and
// per-node tables over which the message passes run in checkpointed
// segments; each step's label comes from the best word's own entries. Every
// sum keeps the order of the reference operations (transition_forward,
// dist_given_obs, unify_dists), so every weight is bit-identical to theirs.
#include "vantrel/decoder.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "checkpointed_passes.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "learned_index.h"
#include "relation_walk.h"
#include "step_likelihoods.h"
#include "trie_bulk_build.h"
#include "vantrel/likelihood.h"
#include "vantrel/state_model.h"
#include "vantrel/word_list.h"

namespace vantrel {
namespace {

void check_settings(const model_settings& s) {
  const std::string error = settings_error(s);
  if (!error.empty()) throw std::invalid_argument(error);
}

// A '^' or '$' inside a word would end it early in one trie and not in the
// other, so its positions would not pair up.
void check_no_markers(const stringdist& dictionary) {
  for (int i = 0; i < dictionary.count; ++i) {
    if (std::strpbrk(dictionary.strings[i], "^$") != nullptr) {
      throw std::invalid_argument("a word holds the marker ^ or $");
    }
  }
}

// The characters of the trie's nodes.
std::array<bool, 256> node_characters(const flat_trie& trie) {
  std::array<bool, 256> present{};
  for (const flat_node& node : trie.nodes) present[node.ch] = true;
  return present;
}

// decode_options::threads: 0 for every available core, else at most that many.
int worker_limit(int threads) { return std::max(1, threads > 0 ? threads : available_cores()); }

// Step 0 over every entry: the best word (arg-max from 0.0, first of equal
// maxima) into `result`, and the `top` start entries ranked by weight.
// Returns the best entry.
int choose_best_word(const unification_relation& rel, const double* forward, const double* backward,
                     const step_likelihoods& likelihoods, int top, decode_result& result) {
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
    if (top > 0 && rel.prefix_ids[i] == 0) result.top.push_back({rel.words[i], w, i});
  }
  result.word = rel.words[best];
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

}  // namespace

int available_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

struct decoder::impl {
  model_settings settings;
  prefix_tree prefix_root{};
  prefix_tree suffix_root{};
  unification_relation rel{};
  flat_trie prefix_tables;
  flat_trie suffix_tables;
  std::vector<int> word_of_entry;      // a dense id per distinct word
  std::vector<int> position_of_entry;  // position in the marked word
  // Word w's entries, in entry order: word_entries[word_starts[w], word_starts[w + 1]).
  std::vector<int> word_starts;
  std::vector<int> word_entries;
  std::unique_ptr<state_symbols> states;  // a learned model's; null for the standard model

  step_likelihoods likelihoods(std::span<const double> angles) const {
    return states ? step_likelihoods(angles, states.get()) : step_likelihoods(angles, settings.sigma);
  }

  std::span<const int> entries_of_word(int w) const {
    return {word_entries.data() + word_starts[w], static_cast<std::size_t>(word_starts[w + 1] - word_starts[w])};
  }

  ~impl() {
    free_unification(rel);
    free_tree(prefix_root);
    free_tree(suffix_root);
  }
};

decoder::decoder(const stringdist& dictionary, const model_settings& settings) {
  check_settings(settings);
  if (dictionary.count <= 0) throw std::invalid_argument("the word list is empty");
  check_no_markers(dictionary);
  auto p = std::make_unique<impl>();
  p->settings = settings;
  if (settings.states) {
    // Tries over the words spelled in states: the passes need nothing else.
    const word_list expanded = expand_word_list(dictionary, settings.states->substates);
    p->prefix_root = build_prefix_trie(expanded.get());
    p->suffix_root = build_suffix_trie(expanded.get());
  } else {
    p->prefix_root = build_prefix_trie(dictionary);
    p->suffix_root = build_suffix_trie(dictionary);
  }
  walked_relation walked = walk_relation(p->prefix_root, p->suffix_root);
  p->rel = walked.rel;
  p->word_of_entry = std::move(walked.word_of_entry);
  p->position_of_entry = std::move(walked.position_of_entry);
  p->word_starts.assign(walked.num_words + 1, 0);
  for (int w : p->word_of_entry) ++p->word_starts[w + 1];
  for (int w = 0; w < walked.num_words; ++w) p->word_starts[w + 1] += p->word_starts[w];
  p->word_entries.resize(p->rel.num_entries);
  std::vector<int> filled(p->word_starts.begin(), p->word_starts.end() - 1);
  for (int i = 0; i < p->rel.num_entries; ++i) p->word_entries[filled[p->word_of_entry[i]]++] = i;
  if (settings.states) {
    const state_model& m = *settings.states;
    p->prefix_tables = flatten_trie(p->prefix_root, state_advances(m, m.start.advance));
    p->suffix_tables = flatten_trie(p->suffix_root, state_advances(m, m.end.advance));
    p->states = std::make_unique<state_symbols>(m, node_characters(p->prefix_tables));
    letter_positions(p->rel, p->word_starts, p->word_entries, p->position_of_entry);
  } else {
    p->prefix_tables = flatten_trie(p->prefix_root, settings.advance_root, settings.advance);
    p->suffix_tables = flatten_trie(p->suffix_root, settings.advance_root, settings.advance);
  }
  impl_ = std::move(p);
}

decoder::~decoder() = default;
decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;

const prefix_tree& decoder::prefix_trie() const { return impl_->prefix_root; }
const prefix_tree& decoder::suffix_trie() const { return impl_->suffix_root; }
const unification_relation& decoder::relation() const { return impl_->rel; }
const model_settings& decoder::settings() const { return impl_->settings; }
int decoder::num_words() const { return static_cast<int>(impl_->word_starts.size()) - 1; }

decode_result decoder::decode(std::span<const double> angles, const decode_options& options) const {
  if (angles.empty()) throw std::invalid_argument("no angles to decode");
  for (double a : angles) {
    if (!std::isfinite(a)) throw std::invalid_argument("an angle is not finite");
  }
  const impl& d = *impl_;
  const unification_relation& rel = d.rel;
  const int T = static_cast<int>(angles.size());
  const pass_plan plan = plan_passes(T, d.prefix_tables.size(), d.suffix_tables.size(), rel.num_entries,
                                     worker_limit(options.threads));
  const step_likelihoods likelihoods = d.likelihoods(angles);
  checkpointed_passes passes(d.prefix_tables, d.suffix_tables, likelihoods, plan);

  decode_result result;
  const int best =
      choose_best_word(rel, passes.forward_start(), passes.backward_start(), likelihoods, options.top, result);
  if (d.states) {
    // The words of a learned model's tries are spelled in states.
    result.word = contract_word(result.word);
    for (word_probability& w : result.top) w.word = contract_word(w.word);
  }
  const std::span<const int> own = d.entries_of_word(d.word_of_entry[best]);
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
        result.position_weights[t * width + d.position_of_entry[i]] += std::isnan(w) ? 0.0 : w;
    }
    result.labels[t] = d.states ? letter_of_state(rel.labels[pick]) : rel.labels[pick];
  });
  return result;
}

}  // namespace vantrel
