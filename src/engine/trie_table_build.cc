// make_tree tallies each node's list by first character, then copies and
// renormalises the tails for every child. Here the lists are ranges of one
// array of word indices, kept in list order by a stable partition, and the
// words are read at the node's depth; the weights go through the same sums
// in the same order, so every child probability is the same double. Nodes
// are appended as they are made, which is pre-order, as make_tree numbers them.
#include "trie_table_build.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vantrel/heap_array.h"

namespace vantrel {
namespace {

// A node's children as its list splits into them: the slots of their
// characters, ascending; where each child's range of the list begins, with
// one more at the end; and each child's weight sum.
struct child_ranges {
  std::vector<int> slots;
  std::vector<int> begins;
  std::vector<double> sums;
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
  // weights_[lo, hi), at `depth` letters below the root; then theirs, depth
  // first. A word may be as long as memory allows, so the descent keeps its
  // place on a stack of its own, one frame per letter, not on the call
  // stack. Nodes are added in the order recursion would add them.
  void build_children(int id, int depth, int lo, int hi) {
    struct frame {
      int id;
      int depth;
      child_ranges children;
      std::size_t next = 0;  // the next child to add
    };
    std::vector<frame> stack;
    stack.push_back({id, depth, split_list(depth, lo, hi)});
    while (!stack.empty()) {
      frame& top = stack.back();
      if (top.next == top.children.slots.size()) {
        stack.pop_back();
        continue;
      }
      if (top.next == 0) table_.kind[top.id] = top.id == 0 ? trie_table::kRoot : trie_table::kInner;
      const std::size_t k = top.next++;
      const char c = static_cast<char>(top.children.slots[k]);
      const int child_depth = top.depth + 1;
      const int child = add_node(c, top.id, top.children.sums[k], child_depth);
      const int begin = top.children.begins[k];
      const int end = top.children.begins[k + 1];
      if (c == end_char_) {
        for (int j = begin; j < end; ++j) leaf_of_[order_[j]] = child;
        continue;
      }
      renormalise(begin, end, top.children.sums[k]);
      stack.push_back({child, child_depth, split_list(child_depth, begin, end)});
    }
  }

  // Tallies order_[lo, hi) by each word's slot at `depth` and stably
  // partitions it into the children's ranges.
  child_ranges split_list(int depth, int lo, int hi) {
    child_ranges out;
    for (int j = lo; j < hi; ++j) {
      const int slot = slot_of(order_[j], depth);
      if (counts_[slot]++ == 0) out.slots.push_back(slot);
      sums_[slot] += weights_[j];
    }
    std::sort(out.slots.begin(), out.slots.end());
    out.begins.assign(1, lo);
    for (int slot : out.slots) {
      out.begins.push_back(out.begins.back() + counts_[slot]);
      out.sums.push_back(sums_[slot]);
    }
    // counts_ becomes each slot's cursor into the spare arrays.
    for (std::size_t k = 0; k < out.slots.size(); ++k) counts_[out.slots[k]] = out.begins[k];
    for (int j = lo; j < hi; ++j) {
      const int at = counts_[slot_of(order_[j], depth)]++;
      spare_order_[at] = order_[j];
      spare_weights_[at] = weights_[j];
    }
    for (int j = lo; j < hi; ++j) {
      order_[j] = spare_order_[j];
      weights_[j] = spare_weights_[j];
    }
    // Only the slots this list touched are cleared again.
    for (int slot : out.slots) {
      counts_[slot] = 0;
      sums_[slot] = 0.0;
    }
    return out;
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
  int counts_[256] = {};
  double sums_[256] = {};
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
