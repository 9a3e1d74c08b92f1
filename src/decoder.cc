// The decoder object: both tries flattened into per-node tables, the
// relation, and message passing over the tables. Every sum keeps the order
// of the reference operations (transition_forward, dist_given_obs,
// unify_dists), so every weight is bit-identical to theirs.
#include "vantrel/decoder.h"

#include "relation_walk.h"
#include "trie_bulk_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vantrel {
namespace {

// One trie in pre-order: node v's parent, character, the share of its
// parent's weight it receives per step, and the share of its own it keeps.
struct trie_tables {
  std::vector<int> parent;
  std::vector<char> ch;
  std::vector<double> share;
  std::vector<double> keep;
  int size() const { return static_cast<int>(ch.size()); }
};

// Writes each node at index node.id, so the ids must run from 0 to count_nodes - 1. A node passes
// on c in total, split by child_probs, and keeps 1 - c: with c = 0.6 and a child probability of
// 0.5, that child's share is 0.3 and the node keeps 0.4.
void flatten(const prefix_tree& node, int parent, double share, const model_settings& settings,
             trie_tables& out) {
  const double c = node.id == 0 ? settings.advance_root : settings.advance;
  out.parent[node.id] = parent;
  out.ch[node.id] = node.ch;
  out.share[node.id] = share;
  // A leaf has no child to pass weight to, so it keeps everything and no weight drains out of the
  // trie.
  out.keep[node.id] = node.num_children == 0 ? 1.0 : 1 - c;
  for (int k = 0; k < node.num_children; ++k) {
    flatten(node.children[k], node.id, c * node.child_probs[k], settings, out);
  }
}

trie_tables flatten_trie(const prefix_tree& root, const model_settings& settings) {
  const int n = count_nodes(root);
  trie_tables t{std::vector<int>(n), std::vector<char>(n), std::vector<double>(n),
                std::vector<double>(n)};
  // The vectors are already at full size because flatten assigns by index. The root's parent of -1
  // is never used as an index, since step handles node 0 apart.
  flatten(root, -1, 0.0, settings, t);
  return t;
}

// Weights `w` by the observation, then moves it one step into `dest`; as
// dist_given_obs followed by transition_forward into a zeroed row.
void step(const trie_tables& trie, const double* table, std::vector<double>& w, double* dest) {
  const int n = trie.size();
  double total = 0;
  for (int i = 0; i < n; ++i) {
    // The cast keeps characters above 127 from becoming negative indices where char is signed. `w`
    // may be longer than the trie; only its first n values are touched.
    w[i] = table[static_cast<unsigned char>(trie.ch[i])] * w[i];
    total += w[i];
  }
  // Rescaling at every step keeps long products from underflowing. The lost factor does not
  // matter, as combine normalises again.
  for (int i = 0; i < n; ++i) w[i] = w[i] / total;
  dest[0] = 0.0 + trie.keep[0] * w[0];
  for (int v = 1; v < n; ++v) {
    // `dest` must not overlap `w`: the parent's old weight is still needed after dest[parent] has
    // been written. With w = (1, 0), keep[0] = 0.4 and share[1] = 0.6, the new row is (0.4, 0.6).
    dest[v] = (0.0 + trie.share[v] * w[trie.parent[v]]) + trie.keep[v] * w[v];
  }
}

void check_settings(const model_settings& s) {
  // Written as a negated range so that NaN, which fails every comparison, is rejected too.
  if (!(s.sigma > 0 && s.sigma <= 100)) {
    throw std::invalid_argument("sigma must lie in (0, 100]");
  }
  if (!(s.advance_root >= 0 && s.advance_root <= 1) || !(s.advance >= 0 && s.advance <= 1)) {
    throw std::invalid_argument("advance shares must lie in [0, 1]");
  }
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

}  // namespace

// Owns both tries and the relation, which the destructor releases by hand. decode only reads it
// and keeps its working rows in locals.
struct decoder::impl {
  model_settings settings;
  prefix_tree prefix_root{};
  prefix_tree suffix_root{};
  unification_relation rel{};
  trie_tables prefix_tables;
  trie_tables suffix_tables;
  std::vector<int> word_of_entry;                 // a dense id per distinct word
  std::vector<std::vector<int>> entries_of_word;  // in entry order
  std::vector<int> position_of_entry;             // position in the marked word

  ~impl() {
    free_unification(rel);
    free_tree(prefix_root);
    free_tree(suffix_root);
  }

  // Row t of the combined weights of every entry, normalised (unify_dists).
  void combine(const double* f, const double* b, double angle, std::vector<double>& out) const {
    double table[256];
    fill_likelihood_table(angle, settings.sigma, table);
    const int n = rel.num_entries;
    double total = 0;
    for (int i = 0; i < n; ++i) {
      // Neither `f` nor `b` includes the observation of step t itself, so it is counted exactly
      // once, here.
      out[i] = table[static_cast<unsigned char>(rel.labels[i])] *
               (b[rel.suffix_ids[i]] * f[rel.prefix_ids[i]]);
      total += out[i];
    }
    for (int i = 0; i < n; ++i) out[i] = out[i] / total;
  }
};

decoder::decoder(const stringdist& dictionary, const model_settings& settings) {
  check_settings(settings);
  if (dictionary.count <= 0) throw std::invalid_argument("the word list is empty");
  check_no_markers(dictionary);
  // Held by a smart pointer from the start: if a later step throws, ~impl still runs and frees
  // what was already built.
  auto p = std::make_unique<impl>();
  p->settings = settings;
  p->prefix_root = build_prefix_trie(dictionary);
  p->suffix_root = build_suffix_trie(dictionary);
  walked_relation walked = walk_relation(p->prefix_root, p->suffix_root);
  p->rel = walked.rel;
  p->word_of_entry = std::move(walked.word_of_entry);
  p->position_of_entry = std::move(walked.position_of_entry);
  p->entries_of_word.resize(walked.num_words);
  // Entries are visited in ascending order, which gives each word's list its entry order.
  for (int i = 0; i < p->rel.num_entries; ++i) p->entries_of_word[p->word_of_entry[i]].push_back(i);
  p->prefix_tables = flatten_trie(p->prefix_root, settings);
  p->suffix_tables = flatten_trie(p->suffix_root, settings);
  impl_ = std::move(p);
}

// Defaulted here rather than in the header because destroying or replacing impl_ needs the
// complete impl type.
decoder::~decoder() = default;
decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;

const prefix_tree& decoder::prefix_trie() const { return impl_->prefix_root; }
const prefix_tree& decoder::suffix_trie() const { return impl_->suffix_root; }
const unification_relation& decoder::relation() const { return impl_->rel; }
const model_settings& decoder::settings() const { return impl_->settings; }
int decoder::num_words() const { return static_cast<int>(impl_->entries_of_word.size()); }

// Fills all forward and backward rows first, picks the word from row 0, then labels every step
// using that word's entries only. The rows take 8 * T * (nf + nb) bytes: 1000 steps with 500 nodes
// in each trie need 8 MB.
decode_result decoder::decode(std::span<const double> angles, const decode_options& options) const {
  if (angles.empty()) throw std::invalid_argument("no angles to decode");
  for (double a : angles) {
    if (!std::isfinite(a)) throw std::invalid_argument("an angle is not finite");
  }
  const impl& d = *impl_;
  const int T = static_cast<int>(angles.size());
  const int nf = d.prefix_tables.size();
  const int nb = d.suffix_tables.size();
  // Widened before multiplying, so a long input does not overflow int.
  std::vector<double> forward(static_cast<std::size_t>(T) * nf, 0.0);
  std::vector<double> backward(static_cast<std::size_t>(T) * nb, 0.0);
  double table[256];
  std::vector<double> scratch(std::max(nf, nb));
  forward[0] = 1.0;
  for (int t = 1; t < T; ++t) {
    fill_likelihood_table(angles[t - 1], d.settings.sigma, table);
    // step scales its input in place, while combine later needs row t - 1 unweighted, hence the
    // copy.
    std::copy_n(&forward[(t - 1) * static_cast<std::size_t>(nf)], nf, scratch.begin());
    step(d.prefix_tables, table, scratch, &forward[t * static_cast<std::size_t>(nf)]);
  }
  backward[(T - 1) * static_cast<std::size_t>(nb)] = 1.0;
  for (int t = T - 2; t >= 0; --t) {
    // Mirror of the forward pass: row t gathers the observations after t, starting from all weight
    // at the suffix root in the last row.
    fill_likelihood_table(angles[t + 1], d.settings.sigma, table);
    std::copy_n(&backward[(t + 1) * static_cast<std::size_t>(nb)], nb, scratch.begin());
    step(d.suffix_tables, table, scratch, &backward[t * static_cast<std::size_t>(nb)]);
  }

  const int n = d.rel.num_entries;
  std::vector<double> weights(n);
  d.combine(&forward[0], &backward[0], angles[0], weights);
  int best = 0;
  double top = 0.0;
  for (int i = 0; i < n; ++i) {
    // The strict comparison gives ties to the lowest entry and passes over NaN. If no weight is
    // positive, entry 0 stands with probability 0.
    if (weights[i] > top) {
      top = weights[i];
      best = i;
    }
  }
  decode_result result;
  result.word = d.rel.words[best];
  result.probability = top;

  if (options.top > 0) {
    // Relies on the entries paired with the prefix root coming first in the relation. At step 0
    // only these can have weight, as forward row 0 is zero elsewhere.
    for (int i = 0; i < n && d.rel.prefix_ids[i] == 0; ++i) {
      result.top.push_back({d.rel.words[i], weights[i], i});
    }
    // NaN ranks last, so the order stays a strict weak one.
    auto key = [](double p) { return std::isnan(p) ? -INFINITY : p; };
    // Stable, so words of equal probability stay in entry order.
    std::stable_sort(result.top.begin(), result.top.end(),
                     [&](const word_probability& a, const word_probability& b) {
                       return key(a.probability) > key(b.probability);
                     });
    if (static_cast<int>(result.top.size()) > options.top) result.top.resize(options.top);
  }

  const std::vector<int>& own = d.entries_of_word[d.word_of_entry[best]];
  const std::size_t width = result.word.size();
  if (options.position_weights) result.position_weights.assign(width * T, 0.0);
  result.labels.resize(T);
  for (int t = 0; t < T; ++t) {
    // For t = 0, `weights` still holds the row combined above, so nothing in between may change
    // it.
    if (t > 0) {
      d.combine(&forward[t * static_cast<std::size_t>(nf)], &backward[t * static_cast<std::size_t>(nb)],
                angles[t], weights);
    }
    int pick = 0;
    double pick_weight = 0.0;
    for (int i : own) {
      if (weights[i] > pick_weight) {
        pick_weight = weights[i];
        pick = i;
      }
      if (options.position_weights) {
        // One row of `width` values per step: with width 5, step 2 and position 3 land at index
        // 13. Weights are normalised over the entries of all words, so a row can sum to less than
        // 1.
        result.position_weights[t * width + d.position_of_entry[i]] = weights[i];
      }
    }
    result.labels[t] = d.rel.labels[pick];
  }
  return result;
}

}  // namespace vantrel
