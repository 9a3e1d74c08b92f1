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
//
// A learned model has no reference to match to the last bit: without
// position weights its backward pass runs over groups of its words, each
// normalised alone and on a thread of its own (decode_in_groups), and the
// whole trie's pass decides only what the groups cannot.
#include "vantrel/decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "checkpointed_passes.h"
#include "decoder_internals.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "grouped_passes.h"
#include "index_tables.h"
#include "learned_index.h"
#include "kept_rows.h"
#include "label_without_total.h"
#include "step_likelihoods.h"
#include "streamed_passes.h"
#include "subnormals_flushed.h"
#include "suffix_groups.h"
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

// Every step's label from the best word's own products, step 0's with its
// total over every entry: the rows along the word's two paths are made
// again from each pass's totals (none: scaled by their own sum). False
// (and `result` to be discarded) when some step needs its total; `spread`
// as label_without_total takes it.
bool label_without_totals(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                          likelihood_model likelihoods, std::span<const double> angles, std::span<const int> own,
                          std::span<const double> forward_totals, std::span<const double> backward_totals,
                          double step_zero_total, row_bounds bounds, double spread, decode_result& result) {
  const int T = static_cast<int>(angles.size());
  const std::vector<double> forward_rows = rows_by_position(prefix, index, own, angles, likelihoods, forward_totals, false);
  const std::vector<double> backward_rows = rows_by_position(suffix, index, own, angles, likelihoods, backward_totals, true);
  const std::size_t length = own.size();
  double table[kLikelihoods];
  likelihoods.fill(angles, 0, table);
  result.labels.resize(T);
  label_step(index, own, 0, forward_rows.data(), backward_rows.data(), table, step_zero_total, false, result);
  std::vector<double> products(length);
  for (int t = 1; t < T; ++t) {
    likelihoods.fill(angles, t, table);
    const double* forward = &forward_rows[t * length];
    const double* backward = &backward_rows[t * length];
    for (std::size_t k = 0; k < length; ++k) {
      const int i = own[k];
      const int p = index.entries.position_of_entry[i];
      // entry_product, with the rows read at the word's own nodes
      products[k] = table[static_cast<unsigned char>(index.entries.labels[i])] * (backward[p] * forward[p]);
    }
    const int pick = label_without_total(
        products, products_floor(index.entries.size(), table, bounds.forward, bounds.backward), spread);
    if (pick == kNeedsTotal) return false;
    result.labels[t] = index.entries.labels[pick == kFirstEntry ? 0 : own[pick]];
  }
  return true;
}

// The best word, the ranking and the labels from step 0's total alone:
// every later step is labelled from the best word's own products. False
// (and `result` to be discarded) when some step needs its total.
bool choose_and_label_without_totals(const index_tables& index, const flat_trie& prefix, const flat_trie& suffix,
                                     likelihood_model likelihoods, std::span<const double> angles, int top,
                                     const pass_totals& passes, const double* forward_start, row_bounds bounds,
                                     double spread, decode_result& result) {
  double table[kLikelihoods];
  likelihoods.fill(angles, 0, table);
  const entry_view step_zero = step_zero_entries(index, passes.backward_start.data(), suffix.size(), table);
  const double total = entry_total(step_zero, forward_start, passes.backward_start.data(), table);
  const int best = choose_best_word(index, step_zero, forward_start, passes.backward_start.data(), table, total, top, result);
  const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
  return label_without_totals(index, prefix, suffix, likelihoods, angles, own, passes.forward, passes.backward, total,
                              bounds, spread, result);
}

// The characters of the trie's nodes.
std::array<bool, 256> node_characters(const flat_trie& trie) {
  std::array<bool, 256> present{};
  for (const flat_node& node : trie.nodes) present[node.ch] = true;
  return present;
}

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
  // Made from `args` when the pool has none idle.
  template <class... Args>
  explicit workspace_lease(workspace_pool<Workspace>& pool, const Args&... args) : pool_(pool), rows_(pool.take()) {
    if (rows_ == nullptr) rows_ = std::make_unique<Workspace>(args...);
  }
  ~workspace_lease() { pool_.give(std::move(rows_)); }
  workspace_lease(const workspace_lease&) = delete;
  workspace_lease& operator=(const workspace_lease&) = delete;
  Workspace* operator->() const { return rows_.get(); }

 private:
  workspace_pool<Workspace>& pool_;
  std::unique_ptr<Workspace> rows_;
};

// A learned model's workspace: the groups' passes, and backward[0] over the
// whole suffix trie as they make it together, at the words' start nodes
// (0 elsewhere, as every stroke writes the same nodes).
struct grouped_workspace {
  grouped_workspace(const std::vector<suffix_group>& groups, likelihood_model likelihoods, int suffix_nodes)
      : passes(groups, likelihoods), start(suffix_nodes, 0.0) {}
  grouped_passes passes;
  std::vector<double> start;
};

// Whether the best word and the order of the ranked words (`result.top`,
// one more than asked for, to see the next word too) stand apart by more
// than `spread`: weights made another way, within it of the ones here,
// could rank them otherwise. With no ranking asked for, the best word
// against every other start entry of `step_zero`. Weights of 0 rank alike
// either way.
bool ranking_is_clear(const entry_view& step_zero, const double* forward, const double* backward, const double* table,
                      int best, int top, double spread, const decode_result& result) {
  if (!(result.probability > 0)) return true;
  if (top == 0) {
    const double close = entry_product(step_zero, best, forward, backward, table) * (1 - spread);
    for (int i = 0; i < step_zero.num_entries; ++i)
      if (i != best && entry_product(step_zero, i, forward, backward, table) >= close) return false;
    return true;
  }
  for (std::size_t k = 0; k + 1 < result.top.size(); ++k) {
    const double a = result.top[k].probability;
    if (a > 0 && result.top[k + 1].probability >= a * (1 - spread)) return false;
  }
  return true;
}

// How a decode over a learned model's groups ended.
enum class grouped_outcome {
  decided,
  whole_trie,    // too close to call, or a pass with no weight: the whole suffix trie's pass decides
  needs_totals,  // some step's label needs its total over every entry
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
  // A learned model's suffix trie in groups, and each start entry's (each
  // word's) group and node there.
  std::vector<suffix_group> suffix_groups;
  std::vector<int> start_group;
  std::vector<int> start_node;
  mutable workspace_pool<kept_rows> workspaces;
  mutable workspace_pool<streamed_passes> streamed_workspaces;
  mutable workspace_pool<grouped_workspace> grouped_workspaces;
  mutable std::atomic<long long> exact_fallbacks{0};  // decodes that needed every step's total
  mutable std::atomic<long long> whole_trie_passes{0};  // decodes over groups that the whole trie's pass decided

  void place_start_entries() {
    const entry_table& entries = spelled->tables().entries;
    const int words = spelled->num_words();
    std::vector<int> group_of_node(suffix_tables.size(), -1);
    std::vector<int> local_of_node(suffix_tables.size(), -1);
    for (std::size_t g = 0; g < suffix_groups.size(); ++g) {
      const std::vector<int>& ids = suffix_groups[g].full_ids;
      for (std::size_t v = 0; v < ids.size(); ++v) {
        if (suffix_groups[g].trie.nodes[v].kind != trie_table::kLeaf) continue;
        group_of_node[ids[v]] = static_cast<int>(g);
        local_of_node[ids[v]] = static_cast<int>(v);
      }
    }
    start_group.resize(words);
    start_node.resize(words);
    for (int i = 0; i < words; ++i) {
      start_group[i] = group_of_node[entries.suffix_ids[i]];
      start_node[i] = local_of_node[entries.suffix_ids[i]];
    }
  }

  // A learned model's decode without position weights: each group's
  // backward pass on its own (on up to options.threads threads), the words
  // ranked from the groups' step-0 rows, each scaled by its group's
  // product of totals, and the best word labelled from its own rows, its
  // backward rows made again from its group's totals.
  //
  // The words' products are the whole trie's pass's to within
  // rounding_spread (every value in the normal range): the best word and
  // the ranking are taken when they stand apart by more than that, and are
  // then the ones that pass gives. A weight is a product over the sum of
  // all of them, so the weights agree to within rounding_spread and the
  // rounding of that sum (at most words - 1 units in the last place).
  // One group is the whole trie: its results are that pass's bit for bit.
  grouped_outcome decode_in_groups(std::span<const double> angles, const decode_options& options,
                                   decode_result& result) const {
    // Negative or unbounded shares: the bounds on the rounding do not hold.
    if (!std::isfinite(bounds.backward)) return grouped_outcome::whole_trie;
    const subnormals_flushed flushed;
    const index_tables& index = spelled->tables();
    const likelihood_model model = likelihoods();
    const workspace_lease<grouped_workspace> work(grouped_workspaces, suffix_groups, model, suffix_tables.size());
    const std::vector<group_pass>& passes = work->passes.run(angles, worker_limit(options.threads), options.cancel);
    throw_if_cancelled(options.cancel);
    const likelihood_model tables = work->passes.stroke_tables();  // the same values, made once
    const std::vector<double> scales = group_scales(passes);
    double table[kLikelihoods];
    tables.fill(angles, 0, table);
    const auto finite = [](double x) { return std::isfinite(x); };
    if (scales.empty() || !std::all_of(table, table + kLikelihoods, finite)) return grouped_outcome::whole_trie;
    double* start = work->start.data();
    const int words = static_cast<int>(start_group.size());
    for (int i = 0; i < words; ++i) {
      const double b = passes[start_group[i]].start[start_node[i]] * scales[start_group[i]];
      if (!std::isfinite(b)) return grouped_outcome::whole_trie;
      start[index.entries.suffix_ids[i]] = b;
    }
    // As step_zero_entries: the start entries alone, with every value finite.
    entry_view step_zero = view_of(index.entries);
    step_zero.num_entries = words;
    const double total = entry_total(step_zero, forward_start.data(), start, table);
    const int ranked = options.top > 0 ? options.top + 1 : 0;
    const int best = choose_best_word(index, step_zero, forward_start.data(), start, table, total, ranked, result);
    const int T = static_cast<int>(angles.size());
    const double spread = rounding_spread(T);
    if (suffix_groups.size() > 1 &&
        !ranking_is_clear(step_zero, forward_start.data(), start, table, best, options.top, spread, result))
      return grouped_outcome::whole_trie;
    if (static_cast<int>(result.top.size()) > options.top) result.top.resize(options.top);
    if (!options.labels) return grouped_outcome::decided;
    const std::span<const int> own = index.entries.entries_of_word(index.entries.word_of_entry[best]);
    return label_without_totals(index, prefix_tables, suffix_tables, tables, angles, own, {},
                                passes[start_group[best]].totals, total, bounds, spread, result)
               ? grouped_outcome::decided
               : grouped_outcome::needs_totals;
  }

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
    p->spelled = make_decoder_index(spelled_word_list(index->tables(), m).get());
    const index_tables& spelled = p->spelled->tables();
    p->prefix_tables = flatten_trie(spelled.prefix, state_advances(m, m.start.advance));
    p->suffix_tables = flatten_trie(spelled.suffix, state_advances(m, m.end.advance));
    p->states = std::make_unique<state_symbols>(m, node_characters(p->prefix_tables));
    p->suffix_groups = split_suffix_trie(p->suffix_tables, suffix_group_count(p->suffix_tables.size()));
    p->place_start_entries();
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
long long decoder_internals::whole_trie_passes(const decoder& dec) { return dec.impl_->whole_trie_passes.load(); }
int decoder_internals::suffix_groups(const decoder& dec) { return static_cast<int>(dec.impl_->suffix_groups.size()); }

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
  throw_if_cancelled(options.cancel);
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
  bool whole_trie_labels = !options.position_weights;  // labels from one pass, without every step's total
  if (d.states && !options.position_weights) {
    const grouped_outcome outcome = d.decode_in_groups(angles, options, result);
    if (outcome == grouped_outcome::decided) return result;
    result = decode_result{};
    if (outcome == grouped_outcome::whole_trie) ++d.whole_trie_passes;
    if (outcome == grouped_outcome::needs_totals) {
      ++d.exact_fallbacks;
      whole_trie_labels = false;
    }
  }
  if (!options.labels) {
    const workspace_lease<streamed_passes> passes(d.streamed_workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
    const pass_totals& totals = passes->run_backward(angles, options.cancel);
    throw_if_cancelled(options.cancel);
    choose_best_word(index, d.forward_start.data(), totals.backward_start.data(), d.suffix_tables.size(), angles,
                     likelihoods, options.top, result);
    return result;
  }
  const int nf = d.prefix_tables.size();
  const int nb = d.suffix_tables.size();
  const int max_threads = worker_limit(options.threads);
  if (whole_trie_labels) {
    std::optional<subnormals_flushed> flushed;
    if (d.states) flushed.emplace();
    const bool two_threads = max_threads > 1 && static_cast<double>(T) * (nf + nb) >= kTwoPassWork;
    const workspace_lease<streamed_passes> passes(d.streamed_workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
    // A learned model has no reference to match to the last bit, and its
    // labels need only the order of the best word's products at each step,
    // which a positive factor per step keeps: its forward rows along the
    // word's path are scaled by their own sum at each step (path_rows with
    // no totals), so the forward pass over the whole trie is not made; its
    // products then carry rounding of their own, and near ties defer.
    const pass_totals& totals = d.states ? passes->run_backward(angles, options.cancel)
                                         : passes->run(angles, two_threads, options.cancel);
    throw_if_cancelled(options.cancel);
    if (choose_and_label_without_totals(index, d.prefix_tables, d.suffix_tables, likelihoods, angles, options.top,
                                        totals, d.forward_start.data(), d.bounds,
                                        d.states ? rounding_spread(T) : 0.0, result))
      return result;
    ++d.exact_fallbacks;
    result = decode_result{};
  }

  const int kept_workers = kept_rows::workers_for(T, nf, nb, rel.num_entries, max_threads);
  if (kept_rows::fit(T, nf, nb, kept_workers)) {
    const workspace_lease<kept_rows> rows(d.workspaces, d.prefix_tables, d.suffix_tables, likelihoods);
    rows->run(angles, rel, kept_workers, options.cancel);
    throw_if_cancelled(options.cancel);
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
    if (options.cancel != nullptr && options.cancel->requested()) return;  // thrown below
    double tables[kInterleaved][kLikelihoods];
    double sums[kInterleaved];
    for (int j = 0; j < count; ++j) likelihoods.fill(angles, steps[j], tables[j]);
    entry_totals_by(width, count, rel, forward, backward, tables, sums);
    for (int j = 0; j < count; ++j) entry_totals_of_steps[steps[j]] = sums[j];
  }, options.cancel);
  throw_if_cancelled(options.cancel);
  const step_totals totals{std::move(entry_totals_of_steps), passes.forward_totals(), passes.backward_totals(),
                           d.forward_start.data(), passes.backward_start()};
  choose_and_label(index, d.prefix_tables, d.suffix_tables, likelihoods, angles, options, totals, result);
  return result;
}

}  // namespace vantrel
