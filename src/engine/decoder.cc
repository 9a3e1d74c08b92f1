// The decoder object: a shared index (both tries and the relation as flat
// tables) and the per-node tables of its settings.
//
// A stroke's labels need, besides step 0's total over every entry (for the
// word's probability), only the best word's own entries: on the common path
// the passes keep no rows (streamed_passes), the best word's rows along its
// two paths are made again from the passes' totals, and each later step is
// labelled from its own products (label_without_total). Where those cannot
// decide, and whenever position weights are asked for, every step's entry
// total is summed as the rows come: kept whole when they fit (kept_rows),
// in checkpointed segments otherwise. Every sum keeps the order of the
// reference operations (transition_forward, dist_given_obs, unify_dists),
// so every weight is bit-identical to theirs.
#include "vantrel/decoder.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "checkpointed_passes.h"
#include "decoder_internals.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "index_tables.h"
#include "learned_index.h"
#include "kept_rows.h"
#include "label_without_total.h"
#include "step_likelihoods.h"
#include "streamed_passes.h"
#include "subnormals_flushed.h"
#include "vantrel/state_model.h"
#include "vantrel/likelihood.h"

namespace vantrel {
namespace {

void check_settings(const model_settings& s) {
  const std::string error = settings_error(s);
  if (!error.empty()) throw std::invalid_argument(error);
}

// decode_options::threads: 0 for every available core, else at most that many.
int worker_limit(int threads) { return std::max(1, threads > 0 ? threads : available_cores()); }

// Node-steps of both passes below which a second thread costs more than it
// saves over the passes one after the other.
constexpr double kTwoPassWork = 4e5;

// The entries step 0 must read. Its forward row is 1 at the root and 0
// elsewhere, so every entry but the words' start entries (0 to words - 1,
// the only ones at the root) has a product of +0 or -0 when the backward
// row and the table are finite. A sum from +0 is never -0, so adding those
// zeros changes nothing, and their weights, zeros or 0/0, never beat the
// best: only the start entries count. Otherwise every entry is read.
entry_view step_zero_entries(const index_tables& index, const double* backward, int backward_nodes,
                             const double* table) {
  entry_view rel = view_of(index.entries);
  const auto finite = [](double x) { return std::isfinite(x); };
  if (std::all_of(backward, backward + backward_nodes, finite) && std::all_of(table, table + kLikelihoods, finite))
    rel.num_entries = static_cast<int>(index.words.size());
  return rel;
}

// Step 0 over its entries: the best word (arg-max from 0.0, first of equal
// maxima) into `result`, and the `top` start entries ranked by weight.
// Returns the best entry.
int choose_best_word(const index_tables& index, const entry_view& rel, const double* forward, const double* backward,
                     const double* table, double total, int top, decode_result& result) {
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

// The same with step 0's total summed here.
int choose_best_word(const index_tables& index, const double* forward, const double* backward, int backward_nodes,
                     std::span<const double> angles, likelihood_model likelihoods, int top, decode_result& result) {
  double table[256];
  likelihoods.fill(angles, 0, table);
  const entry_view rel = step_zero_entries(index, backward, backward_nodes, table);
  const double total = entry_total(rel, forward, backward, table);
  return choose_best_word(index, rel, forward, backward, table, total, top, result);
}

// The label of step t: the best word's strongest entry, among weights
// normalised over every entry (rounding can make distinct products equal
// after division); and with `position_weights`, the word's weights there.
// forward[p] and backward[p] are the rows at the nodes of the word's
// position p.
void label_step(const index_tables& index, std::span<const int> own, int t, const double* forward,
                const double* backward, const double* table, double total, bool position_weights,
                decode_result& result) {
  const std::size_t width = result.word.size();
  int pick = 0;
  double pick_weight = 0.0;
  for (int i : own) {
    const int p = index.entries.position_of_entry[i];
    const unsigned char label = static_cast<unsigned char>(index.entries.labels[i]);
    // entry_weight, with the rows read at the word's own nodes
    const double w = table[label] * (backward[p] * forward[p]) / total;
    if (w > pick_weight) {
      pick_weight = w;
      pick = i;
    }
    if (position_weights) result.position_weights[t * width + p] = std::isnan(w) ? 0.0 : w;
  }
  result.labels[t] = index.entries.labels[pick];
}

// What a run of the passes leaves for choosing the word and labelling it.
struct step_totals {
  std::vector<double> entries;        // per step, the total over every entry; only step 0's without rows
  std::span<const double> forward;    // per observation, the forward pass's totals
  std::span<const double> backward;   // per observation, the backward pass's totals
  const double* forward_start;        // forward[0]: 1 at the root
  const double* backward_start;       // backward[0]
};

// The rows of one trie along the best word's path, by step and position
// (position 0 is '^'): the prefix trie's path runs root first from
// position 0, the suffix trie's from the last position.
std::vector<double> rows_by_position(const flat_trie& trie, const index_tables& index, std::span<const int> own,
                                     std::span<const double> angles, likelihood_model likelihoods, std::span<const double> totals,
                                     bool suffix) {
  const std::size_t length = own.size();
  std::vector<int> path(length);
  for (int i : own) {
    const std::size_t p = index.entries.position_of_entry[i];
    path[suffix ? length - 1 - p : p] = suffix ? index.entries.suffix_ids[i] : index.entries.prefix_ids[i];
  }
  std::vector<double> rows = path_rows(trie, path, angles, likelihoods, totals, suffix);
  if (suffix)
    for (std::size_t t = 0; t < angles.size(); ++t) std::reverse(&rows[t * length], &rows[t * length] + length);
  return rows;
}

// The best word's own entries, and both passes' rows at its nodes by step
// and position.
struct best_word_rows {
  std::span<const int> own;
  std::vector<double> forward;
  std::vector<double> backward;
};

// The best word and the ranking, from step 0's total over `step_zero`
// (step_zero_entries) and its likelihoods `table`, and the best word's rows.
best_word_rows choose_word(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                           likelihood_model likelihoods, std::span<const double> angles, int top,
                           const step_totals& totals, const entry_view& step_zero, const double* table,
                           decode_result& result) {
  const int best = choose_best_word(index, step_zero, totals.forward_start, totals.backward_start, table,
                                    totals.entries[0], top, result);
  const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
  return {own, rows_by_position(prefix, index, own, angles, likelihoods, totals.forward, false),
          rows_by_position(suffix, index, own, angles, likelihoods, totals.backward, true)};
}

// The best word, the ranking and the labels, from every step's total.
void choose_and_label(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix, likelihood_model likelihoods,
                      std::span<const double> angles, const decode_options& options, const step_totals& totals,
                      decode_result& result) {
  const int T = static_cast<int>(angles.size());
  double table[kLikelihoods];
  likelihoods.fill(angles, 0, table);
  const best_word_rows word =
      choose_word(index, prefix, suffix, likelihoods, angles, options.top, totals,
                  step_zero_entries(index, totals.backward_start, suffix.size(), table), table, result);
  const std::size_t length = result.word.size();
  if (options.position_weights) result.position_weights.assign(length * T, 0.0);
  result.labels.resize(T);
  for (int t = 0; t < T; ++t) {
    likelihoods.fill(angles, t, table);
    label_step(index, word.own, t, &word.forward[t * length], &word.backward[t * length], table, totals.entries[t],
               options.position_weights, result);
  }
}

// The bounds on a settings' rows that label_without_total relies on.
struct row_bounds {
  double forward;
  double backward;
};

// The best word, the ranking and the labels from step 0's total alone:
// every later step is labelled from the best word's own products. False
// (and `result` to be discarded) when some step needs its total.
bool choose_and_label_without_totals(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                                     likelihood_model likelihoods, std::span<const double> angles, int top,
                                     const pass_totals& passes, const double* forward_start, row_bounds bounds,
                                     decode_result& result) {
  const int T = static_cast<int>(angles.size());
  const entry_view rel = view_of(index.entries);
  double table[kLikelihoods];
  likelihoods.fill(angles, 0, table);
  const entry_view step_zero = step_zero_entries(index, passes.backward_start.data(), suffix.size(), table);
  const step_totals totals{{entry_total(step_zero, forward_start, passes.backward_start.data(), table)},
                           passes.forward,
                           passes.backward,
                           forward_start,
                           passes.backward_start.data()};
  const best_word_rows word = choose_word(index, prefix, suffix, likelihoods, angles, top, totals, step_zero, table, result);
  const std::size_t length = result.word.size();
  result.labels.resize(T);
  label_step(index, word.own, 0, word.forward.data(), word.backward.data(), table, totals.entries[0], false, result);
  std::vector<double> products(length);
  for (int t = 1; t < T; ++t) {
    likelihoods.fill(angles, t, table);
    const double* forward = &word.forward[t * length];
    const double* backward = &word.backward[t * length];
    for (std::size_t k = 0; k < length; ++k) {
      const int i = word.own[k];
      const int p = index.entries.position_of_entry[i];
      // entry_product, with the rows read at the word's own nodes
      products[k] = table[static_cast<unsigned char>(index.entries.labels[i])] * (backward[p] * forward[p]);
    }
    const int pick = label_without_total(products, products_floor(rel.num_entries, table, bounds.forward, bounds.backward));
    if (pick == kNeedsTotal) return false;
    result.labels[t] = index.entries.labels[pick == kFirstEntry ? 0 : word.own[pick]];
  }
  return true;
}

// The characters of the trie's nodes.
std::array<bool, 256> node_characters(const flat_trie& trie) {
  std::array<bool, 256> present{};
  for (const flat_node& node : trie.nodes) present[node.ch] = true;
  return present;
}

}  // namespace

int available_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

namespace {

// Workspaces between calls (kept_rows, streamed_passes), one per decode in
// flight: a decode takes one (or makes one) and gives it back.
template <class Workspace>
class workspace_pool {
 public:
  std::unique_ptr<Workspace> take() {
    const std::lock_guard lock(mutex_);
    if (idle_.empty()) return nullptr;
    std::unique_ptr<Workspace> rows = std::move(idle_.back());
    idle_.pop_back();
    return rows;
  }
  void give(std::unique_ptr<Workspace> rows) {
    const std::lock_guard lock(mutex_);
    if (static_cast<int>(idle_.size()) < kept_) idle_.push_back(std::move(rows));
  }

 private:
  const int kept_ = available_cores();  // at most one idle per core: more never decode at once
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> idle_;
};

template <class Workspace>
class workspace_lease {
 public:
  workspace_lease(workspace_pool<Workspace>& pool, const flat_trie& prefix, const flat_trie& suffix,
                  likelihood_model likelihoods)
      : pool_(pool), rows_(pool.take()) {
    if (rows_ == nullptr) rows_ = std::make_unique<Workspace>(prefix, suffix, likelihoods);
  }
  ~workspace_lease() { pool_.give(std::move(rows_)); }
  workspace_lease(const workspace_lease&) = delete;
  workspace_lease& operator=(const workspace_lease&) = delete;
  Workspace* operator->() const { return rows_.get(); }

 private:
  workspace_pool<Workspace>& pool_;
  std::unique_ptr<Workspace> rows_;
};

}  // namespace

struct decoder::impl {
  std::shared_ptr<const decoder_index> index;
  // What the passes run over: the index itself, or for a learned model its
  // words spelled in states.
  std::shared_ptr<const decoder_index> spelled;
  model_settings settings;
  flat_trie prefix_tables;
  flat_trie suffix_tables;
  std::unique_ptr<state_symbols> states;  // a learned model's; null for the standard model
  std::vector<double> forward_start;      // forward[0]: 1 at the prefix root
  row_bounds bounds;                      // of the passes' rows over the two tries
  mutable workspace_pool<kept_rows> workspaces;
  mutable workspace_pool<streamed_passes> streamed_workspaces;
  mutable std::atomic<long long> exact_fallbacks{0};  // decodes that needed every step's total

  likelihood_model likelihoods() const {
    return states ? likelihood_model(states.get()) : likelihood_model(settings.sigma);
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
  } else {
    p->spelled = index;
    p->prefix_tables = flatten_trie(index->tables().prefix, settings.advance_root, settings.advance);
    p->suffix_tables = flatten_trie(index->tables().suffix, settings.advance_root, settings.advance);
  }
  p->forward_start.assign(p->prefix_tables.size(), 0.0);
  p->forward_start[0] = 1.0;
  p->bounds = {row_bound(p->prefix_tables), row_bound(p->suffix_tables)};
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

likelihood_model decoder_internals::likelihoods(const decoder& dec) { return dec.impl_->likelihoods(); }

long long decoder_internals::exact_fallbacks(const decoder& dec) { return dec.impl_->exact_fallbacks.load(); }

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
  decode_result result = decode_spelled(angles, options);
  if (d.states) name_letters(result);
  return result;
}

// The passes over the index the decoder runs on: with a learned model, the
// result spells words in states.
decode_result decoder::decode_spelled(std::span<const double> angles, const decode_options& options) const {
  const impl& d = *impl_;
  const index_tables& index = d.spelled->tables();
  const entry_view rel = view_of(index.entries);
  const int T = static_cast<int>(angles.size());
  const likelihood_model likelihoods = d.likelihoods();
  decode_result result;
  if (!options.labels) {
    const workspace_lease<streamed_passes> passes(d.streamed_workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
    choose_best_word(index, d.forward_start.data(), passes->run_backward(angles).backward_start.data(),
                     d.suffix_tables.size(), angles, likelihoods, options.top, result);
    return result;
  }
  const int nf = d.prefix_tables.size();
  const int nb = d.suffix_tables.size();
  const int max_threads = worker_limit(options.threads);
  if (!options.position_weights) {
    std::optional<subnormals_flushed> flushed;
    if (d.states) flushed.emplace();
    const bool two_threads = max_threads > 1 && static_cast<double>(T) * (nf + nb) >= kTwoPassWork;
    const workspace_lease<streamed_passes> passes(d.streamed_workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
    // A learned model has no reference to match to the last bit, and its
    // labels need only the order of the best word's products at each step,
    // which a positive factor per step keeps: its forward rows along the
    // word's path are scaled by their own sum at each step (path_rows with
    // no totals), so the forward pass over the whole trie is not made.
    const pass_totals& totals = d.states ? passes->run_backward(angles) : passes->run(angles, two_threads);
    if (choose_and_label_without_totals(index, d.prefix_tables, d.suffix_tables, likelihoods, angles, options.top,
                                        totals, d.forward_start.data(), d.bounds, result))
      return result;
    ++d.exact_fallbacks;
    result = decode_result{};
  }

  const int kept_workers = kept_rows::workers_for(T, nf, nb, rel.num_entries, max_threads);
  if (kept_rows::fit(T, nf, nb, kept_workers)) {
    const workspace_lease<kept_rows> rows(d.workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
    rows->run(angles, rel, kept_workers);
    step_totals totals{std::vector<double>(T), rows->forward_totals(), rows->backward_totals(), d.forward_start.data(),
                       rows->backward(0)};
    for (int t = 0; t < T; ++t) totals.entries[t] = rows->total(t);
    choose_and_label(index, d.prefix_tables, d.suffix_tables, likelihoods, angles, options, totals, result);
    return result;
  }

  checkpointed_passes passes(d.prefix_tables, d.suffix_tables, angles, likelihoods,
                             plan_passes(T, nf, nb, rel.num_entries, max_threads));
  std::vector<double> entry_totals_of_steps(T);
  const int width = interleaved_steps(nf, nb);
  passes.run([&](int count, const int* steps, const double* const* forward, const double* const* backward) {
    double tables[kInterleaved][kLikelihoods];
    double sums[kInterleaved];
    for (int j = 0; j < count; ++j) likelihoods.fill(angles, steps[j], tables[j]);
    entry_totals_by(width, count, rel, forward, backward, tables, sums);
    for (int j = 0; j < count; ++j) entry_totals_of_steps[steps[j]] = sums[j];
  });
  const step_totals totals{std::move(entry_totals_of_steps), passes.forward_totals(), passes.backward_totals(),
                           d.forward_start.data(), passes.backward_start()};
  choose_and_label(index, d.prefix_tables, d.suffix_tables, likelihoods, angles, options, totals, result);
  return result;
}

}  // namespace vantrel
