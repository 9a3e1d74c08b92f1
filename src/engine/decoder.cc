// The decoder object: a shared index (both tries and the relation as flat
// tables), the per-node tables of its settings, and the choice of the
// route each decode takes (decode_routes.h; docs/engine.md has the table).
//
// A stroke's labels need, besides step 0's total over every entry (for the
// word's probability), only the best word's own entries: the common route
// streams the passes without rows and labels from the word's own products.
// Where those cannot decide, and whenever position weights are asked for,
// every step's entry total is summed as the rows come: kept whole when they
// fit, in checkpointed segments otherwise. Every sum keeps the order of the
// reference operations (transition_forward, dist_given_obs, unify_dists),
// so every weight is bit-identical to theirs. A learned model has no
// reference to match to the last bit: without position weights its
// backward pass runs over groups of its words first.
#include "vantrel/decoder.h"

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "decode_routes.h"
#include "decoder_internals.h"
#include "label_without_total.h"
#include "vantrel/state_model.h"

namespace vantrel {
namespace {

void check_settings(const model_settings& s) {
  const std::string error = settings_error(s);
  if (!error.empty()) throw std::invalid_argument(error);
}

// The characters of the trie's nodes.
std::array<bool, 256> node_characters(const flat_trie& trie) {
  std::array<bool, 256> present{};
  for (const flat_node& node : trie.nodes) present[node.ch] = true;
  return present;
}

// Each start entry's (each word's) group of the suffix trie, and its node there.
void place_start_entries(decoder_core& d) {
  const entry_table& entries = d.spelled->tables().entries;
  const int words = d.spelled->num_words();
  std::vector<int> group_of_node(d.suffix_tables.size(), -1);
  std::vector<int> local_of_node(d.suffix_tables.size(), -1);
  for (std::size_t g = 0; g < d.suffix_groups.size(); ++g) {
    const std::vector<int>& ids = d.suffix_groups[g].full_ids;
    for (std::size_t v = 0; v < ids.size(); ++v) {
      if (d.suffix_groups[g].trie.nodes[v].kind != trie_table::kLeaf) continue;
      group_of_node[ids[v]] = static_cast<int>(g);
      local_of_node[ids[v]] = static_cast<int>(v);
    }
  }
  d.start_group.resize(words);
  d.start_node.resize(words);
  for (int i = 0; i < words; ++i) {
    d.start_group[i] = group_of_node[entries.suffix_ids[i]];
    d.start_node[i] = local_of_node[entries.suffix_ids[i]];
  }
}

// Which route sums every step's total: the kept rows when they fit.
decode_route every_step_route(const decoder_core& d, int T, int workers) {
  return kept_rows::fit(T, d.prefix_tables.size(), d.suffix_tables.size(), workers) ? decode_route::kept_rows
                                                                                 : decode_route::checkpoints;
}

int kept_rows_workers(const decoder_core& d, int T, const decode_options& options) {
  return kept_rows::workers_for(T, d.prefix_tables.size(), d.suffix_tables.size(),
                                view_of(d.spelled->tables().entries).num_entries, worker_limit(options.threads));
}

// `route`'s result, or none when it cannot decide this stroke.
std::optional<decode_result> decode_by_route(const decoder_core& d, std::span<const double> angles,
                                             const decode_options& options, decode_route route) {
  decode_result result;
  switch (route) {
    case decode_route::groups:
      if (decode_in_groups(d, angles, options, result) != grouped_outcome::decided) return std::nullopt;
      return result;
    case decode_route::best_word_only:
      return decode_best_word_only(d, angles, options);
    case decode_route::streamed:
    case decode_route::streamed_learned:
      if (!decode_streamed(d, angles, options, result)) return std::nullopt;
      return result;
    case decode_route::kept_rows:
      return decode_with_kept_rows(d, angles, options, kept_rows_workers(d, static_cast<int>(angles.size()), options));
    case decode_route::checkpoints:
      return decode_with_checkpoints(d, angles, options);
  }
  return std::nullopt;
}

}  // namespace

struct decoder::impl : decoder_core {};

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
    place_start_entries(*p);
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

long long decoder_internals::route_count(const decoder& dec, decode_route route) {
  return dec.impl_->routes_taken[static_cast<int>(route)].load();
}

std::optional<decode_result> decoder_internals::decode_by(const decoder& dec, std::span<const double> angles,
                                                          const decode_options& options, decode_route route) {
  check_angles(angles);
  std::optional<decode_result> result = decode_by_route(*dec.impl_, angles, options, route);
  if (result && dec.impl_->states) name_letters(*result);
  return result;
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
// result spells words in states. The routes in the order of docs/engine.md,
// each taken when it can decide.
decode_result decoder::decode_spelled(std::span<const double> angles, const decode_options& options) const {
  const impl& d = *impl_;
  const auto taken = [&d](decode_route route, decode_result result) {
    ++d.routes_taken[static_cast<int>(route)];
    return result;
  };
  decode_result result;
  bool streamed = !options.position_weights;  // labels from one pass, without every step's total
  if (d.states && !options.position_weights) {
    const grouped_outcome outcome = decode_in_groups(d, angles, options, result);
    if (outcome == grouped_outcome::decided) return taken(decode_route::groups, std::move(result));
    result = decode_result{};
    if (outcome == grouped_outcome::whole_trie) ++d.whole_trie_passes;
    if (outcome == grouped_outcome::needs_totals) {
      ++d.exact_fallbacks;
      streamed = false;
    }
  }
  if (!options.labels) return taken(decode_route::best_word_only, decode_best_word_only(d, angles, options));
  if (streamed) {
    if (decode_streamed(d, angles, options, result))
      return taken(d.states ? decode_route::streamed_learned : decode_route::streamed, std::move(result));
    ++d.exact_fallbacks;
  }
  const int T = static_cast<int>(angles.size());
  const int workers = kept_rows_workers(d, T, options);
  if (every_step_route(d, T, workers) == decode_route::kept_rows)
    return taken(decode_route::kept_rows, decode_with_kept_rows(d, angles, options, workers));
  return taken(decode_route::checkpoints, decode_with_checkpoints(d, angles, options));
}

}  // namespace vantrel
