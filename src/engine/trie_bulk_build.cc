// make_tree tallies each node's list by first character, then copies and
// renormalises the tails for every child. Here the lists are ranges of one
// array of word indices, kept in list order by a stable partition, and the
// words are read at the node's depth; the weights go through the same sums
// in the same order, so every child probability is the same double.
#include "trie_bulk_build.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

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

class bulk_builder {
 public:
  bulk_builder(const stringdist& dist, bool reversed, char end_char)
      : dist_(dist), reversed_(reversed), end_char_(end_char) {
    const int n = dist.count;
    lengths_.resize(n);
    order_.resize(n);
    weights_.resize(n);
    spare_order_.resize(n);
    spare_weights_.resize(n);
    for (int i = 0; i < n; ++i) {
      lengths_[i] = static_cast<int>(std::strlen(dist.strings[i]));
      order_[i] = i;
      weights_[i] = dist.probs[i];
    }
  }

  prefix_tree build(char root_char) { return build_node(root_char, 0, 0, dist_.count); }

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

  // The node whose list is order_[lo, hi) with weights_[lo, hi), at `depth`
  // letters below the root.
  prefix_tree build_node(char node_char, int depth, int lo, int hi) {
    depth_tally& tally = tally_at(depth);
    tally.slots.clear();
    for (int j = lo; j < hi; ++j) {
      const int slot = slot_of(order_[j], depth);
      if (tally.counts[slot]++ == 0) tally.slots.push_back(slot);
      tally.sums[slot] += weights_[j];
    }
    std::sort(tally.slots.begin(), tally.slots.end());
    const int num_children = static_cast<int>(tally.slots.size());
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

    prefix_tree node{node_char, counter_++, num_children, nullptr, nullptr, nullptr, nullptr};
    if (num_children == 0) return node;
    node.child_chars = heap_array<char>(num_children);
    node.children = heap_array<prefix_tree>(num_children);
    node.child_probs = heap_array<double>(num_children);
    node.child_ids = heap_array<int>(num_children);
    for (int k = 0; k < num_children; ++k) {
      const char c = static_cast<char>(tally.slots[k]);
      node.child_chars[k] = c;
      node.child_probs[k] = tally.child_sums[k];
      if (c == end_char_) {
        node.children[k] = make_leaf(&counter_, end_char_);
      } else {
        renormalise(tally.begins[k], tally.begins[k + 1], tally.child_sums[k]);
        node.children[k] = build_node(c, depth + 1, tally.begins[k], tally.begins[k + 1]);
      }
      node.child_ids[k] = node.children[k].id;
    }
    return node;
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
  int counter_ = 0;
  std::vector<int> lengths_;
  std::vector<int> order_;
  std::vector<double> weights_;
  std::vector<int> spare_order_;
  std::vector<double> spare_weights_;
  std::vector<std::unique_ptr<depth_tally>> tallies_;
};

}  // namespace

prefix_tree build_prefix_trie(const stringdist& dist) { return bulk_builder(dist, false, '$').build('^'); }

prefix_tree build_suffix_trie(const stringdist& dist) { return bulk_builder(dist, true, '^').build('$'); }

}  // namespace vantrel
