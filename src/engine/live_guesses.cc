// The live guesses: one forward pass over the angles so far, then one sweep
// down the prefix trie in pre-order that weights the last row by the last
// angle and gathers the values, a node's value being its parent's value
// times its child probability plus its own mass; a leaf's value, over the
// total mass, is its word's probability.
#include "vantrel/live.h"

#include <algorithm>
#include <vector>

#include "decoder_internals.h"
#include "flat_trie.h"
#include "vantrel/likelihood.h"
#include "vantrel/state_model.h"

namespace vantrel {
namespace {

// forward[T-1]: the row the last angle weights.
std::vector<double> last_forward_row(const flat_trie& trie, std::span<const double> angles,
                                     likelihood_model likelihoods) {
  std::vector<double> row(trie.size(), 0.0);
  row[0] = 1.0;
  const int last = static_cast<int>(angles.size()) - 1;
  if (last == 0) return row;
  trie_walker walker(trie, angles, likelihoods);
  walker.start(row.data(), 0);
  for (int t = 1; t < last; ++t) walker.step(nullptr, t);
  walker.step(row.data(), -1);
  return row;
}

// The last forward row and what the sweep makes of it.
struct swept_trie {
  std::vector<double> forward;  // forward[T-1]
  double table[256];            // the last angle's likelihoods
  std::vector<double> value;    // the unnormalised mass on and above the node that leads down to it
  double total = 0;             // the sum of the masses, in node order
  std::vector<int> leaves;      // in pre-order, so leaf w is word w's
  double mass(const flat_trie& trie, int v) const { return table[trie.nodes[v].ch] * forward[v]; }
};

// A node's child probability is its share of the parent's weight over what
// the parent passes on per step; a learned model's index has it at hand.
struct child_probability {
  double per_root_share;   // 1 / advance_root
  double per_inner_share;  // 1 / advance
  const trie_table* spelled = nullptr;  // a learned model's prefix trie
  double operator()(const flat_trie& trie, int v) const {
    if (spelled != nullptr) return spelled->child_prob[v];
    const flat_node& node = trie.nodes[v];
    return node.share * (node.parent == 0 ? per_root_share : per_inner_share);
  }
};

swept_trie sweep(const flat_trie& trie, std::vector<double> forward, std::span<const double> angles,
                 likelihood_model likelihoods, const child_probability& child) {
  swept_trie s;
  s.forward = std::move(forward);
  likelihoods.fill(angles, static_cast<int>(angles.size()) - 1, s.table);
  s.value.resize(trie.size());
  const flat_node* nodes = trie.nodes.data();
  double* value = s.value.data();
  for (int v = 0; v < trie.size(); ++v) {
    const double m = s.table[nodes[v].ch] * s.forward[v];
    s.total += m;
    value[v] = (v == 0 ? 0.0 : value[nodes[v].parent] * child(trie, v)) + m;  // parents come first
    if (nodes[v].kind == trie_table::kLeaf) s.leaves.push_back(v);
  }
  return s;
}

// The position on the path to `leaf` where the most of its value comes
// from (first of equal maxima), and the marked word the path spells.
live_guess spell_guess(const flat_trie& trie, const swept_trie& s, const child_probability& child, int leaf,
                       double probability, bool fits) {
  std::string reversed;
  std::vector<int> path;
  for (int v = leaf;; v = trie.nodes[v].parent) {
    reversed += static_cast<char>(trie.nodes[v].ch);
    path.push_back(v);
    if (v == 0) break;
  }
  const int length = static_cast<int>(path.size());
  int letter = 0;
  double below = 1.0;  // the word's share below the node
  double best = -1.0;
  for (int k = 0; fits && k < length; ++k) {  // leaf first, root last
    const double from_node = s.mass(trie, path[k]) * below;
    if (from_node >= best) {
      best = from_node;
      letter = length - 1 - k;
    }
    if (path[k] != 0) below *= child(trie, path[k]);
  }
  std::string word(reversed.rbegin(), reversed.rend());
  if (child.spelled != nullptr) {  // states back to letters
    letter = static_cast<int>(contract_word(std::string_view(word).substr(0, letter + 1)).size()) - 1;
    word = contract_word(word);
  }
  return {word, probability, letter};
}

}  // namespace

std::vector<live_guess> live_guesses(const decoder& dec, std::span<const double> angles_so_far, int top) {
  decoder_internals::check_angles(angles_so_far);
  const flat_trie& trie = decoder_internals::prefix_tables(dec);
  const model_settings& settings = dec.settings();
  const child_probability child{1.0 / settings.advance_root, 1.0 / settings.advance,
                                decoder_internals::spelled_prefix(dec)};
  const likelihood_model likelihoods = decoder_internals::likelihoods(dec);
  const swept_trie s =
      sweep(trie, last_forward_row(trie, angles_so_far, likelihoods), angles_so_far, likelihoods, child);
  // No weight anywhere (0, or NaN from a row that lost all weight earlier).
  const bool fits = s.total > 0;

  // Words in the order decode() breaks ties, then ranked by probability.
  const int words = static_cast<int>(s.leaves.size());
  const std::span<const int> word_of_entry = decoder_internals::word_of_entry(dec);
  std::vector<double> probability(words, 0.0);
  std::vector<int> order(words);
  for (int j = 0; j < words; ++j) {
    order[j] = j;
    if (fits) probability[j] = s.value[s.leaves[word_of_entry[j]]] / s.total;
  }
  const int keep = top <= 0 ? words : std::min(top, words);
  std::partial_sort(order.begin(), order.begin() + keep, order.end(), [&](int a, int b) {
    return probability[a] != probability[b] ? probability[a] > probability[b] : a < b;
  });

  std::vector<live_guess> guesses;
  guesses.reserve(keep);
  for (int k = 0; k < keep; ++k) {
    const int j = order[k];
    guesses.push_back(spell_guess(trie, s, child, s.leaves[word_of_entry[j]], probability[j], fits));
  }
  return guesses;
}

}  // namespace vantrel
