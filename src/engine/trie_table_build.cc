// make_tree tallies each node's list by first character, then copies and
// renormalises the tails for every child. Here the lists are ranges of one
// array of word indices, kept in list order by a stable partition, and the
// words are read at the node's depth; the weights go through the same sums
// in the same order, so every child probability is the same double. Nodes
// are appended as they are made, which is pre-order, as make_tree numbers them.
#include "trie_table_build.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "vantrel/heap_array.h"

namespace vantrel {
namespace {

// Tally tables of one depth, reused by every node at that depth (a node's
// children use the next depth's); only the slots a node touched are
// cleared again.
struct depth_tally {
  int counts[256] = {};
  double sums[256] = {};
  std::vector<int> slots;     // touched slots, ascending after the tally
  std::vector<int> begins;    // per child, its first index into the lists; one more at the end
  std::vector<double> child_sums;  // per child, its weight sum
};

class table_builder {
 public:
  table_builder(const stringdist& dist, bool reversed, char end_char, std::vector<int>& leaf_of)
      : dist_(dist), reversed_(reversed), end_char_(end_char), leaf_of_(leaf_of) {
    const int n = dist.count;
    lengths_.resize(n);
    order_.resize(n);
    weights_.resize(n);
    spare_order_.resize(n);
    spare_weights_.resize(n);
    leaf_of_.assign(n, 0);
    for (int i = 0; i < n; ++i) {
      lengths_[i] = static_cast<int>(std::strlen(dist.strings[i]));
      order_[i] = i;
      weights_[i] = dist.probs[i];
    }
  }

  trie_table build(char root_char) {
    add_node(root_char, 0, 0.0, 0);
    build_children(0, 0, 0, dist_.count);
    return std::move(table_);
  }

 private:
  // The slot of word `w` at `depth`: its character there, or the end
  // character once the word is used up.
  int slot_of(int w, int depth) const {
    const int len = lengths_[w];
    if (depth >= len) return static_cast<unsigned char>(end_char_);
    const char* s = dist_.strings[w];
    return static_cast<unsigned char>(reversed_ ? s[len - 1 - depth] : s[depth]);
  }

  depth_tally& tally_at(int depth) {
    while (static_cast<int>(tallies_.size()) <= depth) tallies_.push_back(std::make_unique<depth_tally>());
    return *tallies_[depth];
  }

  // A leaf until it gets children.
  int add_node(char ch, int parent, double child_prob, int depth) {
    table_.parent.push_back(parent);
    table_.child_prob.push_back(child_prob);
    table_.ch.push_back(static_cast<unsigned char>(ch));
    table_.kind.push_back(trie_table::kLeaf);
    table_.depth.push_back(depth);
    return table_.size() - 1;
  }

  // The children of node `id`, whose list is order_[lo, hi) with
  // weights_[lo, hi), at `depth` letters below the root.
  void build_children(int id, int depth, int lo, int hi) {
    depth_tally& tally = tally_at(depth);
    tally.slots.clear();
    for (int j = lo; j < hi; ++j) {
      const int slot = slot_of(order_[j], depth);
      if (tally.counts[slot]++ == 0) tally.slots.push_back(slot);
      tally.sums[slot] += weights_[j];
    }
    std::sort(tally.slots.begin(), tally.slots.end());
    tally.begins.assign(1, lo);
    tally.child_sums.clear();
    for (int slot : tally.slots) {
      tally.begins.push_back(tally.begins.back() + tally.counts[slot]);
      tally.child_sums.push_back(tally.sums[slot]);
    }
    partition_children(depth, lo, hi, tally);
    for (int slot : tally.slots) {
      tally.counts[slot] = 0;
      tally.sums[slot] = 0.0;
    }
    if (tally.slots.empty()) return;
    table_.kind[id] = id == 0 ? trie_table::kRoot : trie_table::kInner;
    // The children's own calls reuse the next depth's tally, not this one.
    for (std::size_t k = 0; k < tally.slots.size(); ++k) {
      const char c = static_cast<char>(tally.slots[k]);
      const int child = add_node(c, id, tally.child_sums[k], depth + 1);
      const int begin = tally.begins[k];
      const int end = tally.begins[k + 1];
      if (c == end_char_) {
        for (int j = begin; j < end; ++j) leaf_of_[order_[j]] = child;
      } else {
        renormalise(begin, end, tally.child_sums[k]);
        build_children(child, depth + 1, begin, end);
      }
    }
  }

  // Stable partition of [lo, hi) into the children's ranges.
  void partition_children(int depth, int lo, int hi, depth_tally& tally) {
    // counts[] becomes each slot's cursor into the spare arrays.
    for (std::size_t k = 0; k < tally.slots.size(); ++k) tally.counts[tally.slots[k]] = tally.begins[k];
    for (int j = lo; j < hi; ++j) {
      const int at = tally.counts[slot_of(order_[j], depth)]++;
      spare_order_[at] = order_[j];
      spare_weights_[at] = weights_[j];
    }
    for (int j = lo; j < hi; ++j) {
      order_[j] = spare_order_[j];
      weights_[j] = spare_weights_[j];
    }
  }

  // As normalize() does to a child list: `sum` is the same in-order sum.
  void renormalise(int lo, int hi, double sum) {
    const int n = hi - lo;
    for (int j = lo; j < hi; ++j) weights_[j] = sum == 0.0 ? 1.0 / n : weights_[j] / sum;
  }

  const stringdist& dist_;
  const bool reversed_;
  const char end_char_;
  std::vector<int>& leaf_of_;
  trie_table table_;
  std::vector<int> lengths_;
  std::vector<int> order_;
  std::vector<double> weights_;
  std::vector<int> spare_order_;
  std::vector<double> spare_weights_;
  std::vector<std::unique_ptr<depth_tally>> tallies_;
};

// Gives `node` room for `count` children, each an empty leaf for now, so
// that free_tree can release a trie left half made.
void allocate_children(prefix_tree& node, int count) {
  char* chars = nullptr;
  int* ids = nullptr;
  prefix_tree* children = nullptr;
  double* probs = nullptr;
  try {
    chars = heap_array<char>(count);
    ids = heap_array<int>(count);
    children = heap_array<prefix_tree>(count);
    probs = heap_array<double>(count);
  } catch (...) {
    std::free(chars);
    std::free(ids);
    std::free(children);
    throw;
  }
  for (int k = 0; k < count; ++k) children[k] = prefix_tree{0, 0, 0, nullptr, nullptr, nullptr, nullptr};
  node.child_chars = chars;
  node.child_ids = ids;
  node.children = children;
  node.child_probs = probs;
  node.num_children = count;
}

}  // namespace

trie_table build_prefix_table(const stringdist& dist, std::vector<int>& leaf_of) {
  return table_builder(dist, false, '$', leaf_of).build('^');
}

trie_table build_suffix_table(const stringdist& dist, std::vector<int>& leaf_of) {
  return table_builder(dist, true, '^', leaf_of).build('$');
}

// A node's children follow it in pre-order in the order of their
// characters, which is the order of its arrays.
prefix_tree pointer_trie(const trie_table& table) {
  const int n = table.size();
  std::vector<int> child_count(n, 0);
  for (int v = 1; v < n; ++v) ++child_count[table.parent[v]];
  std::vector<prefix_tree*> record(n, nullptr);
  std::vector<int> filled(n, 0);
  prefix_tree root{static_cast<char>(table.ch[0]), 0, 0, nullptr, nullptr, nullptr, nullptr};
  try {
    record[0] = &root;
    if (child_count[0] > 0) allocate_children(root, child_count[0]);
    for (int v = 1; v < n; ++v) {
      prefix_tree& parent = *record[table.parent[v]];
      const int k = filled[table.parent[v]]++;
      parent.child_chars[k] = static_cast<char>(table.ch[v]);
      parent.child_ids[k] = v;
      parent.child_probs[k] = table.child_prob[v];
      prefix_tree& node = parent.children[k];
      node.ch = static_cast<char>(table.ch[v]);
      node.id = v;
      record[v] = &node;
      if (child_count[v] > 0) allocate_children(node, child_count[v]);
    }
  } catch (...) {
    free_tree(root);
    throw;
  }
  return root;
}

}  // namespace vantrel
