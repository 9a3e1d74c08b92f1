#include "suffix_groups.h"

#include <algorithm>
#include <numeric>

namespace vantrel {
namespace {

constexpr int kNodesPerGroup = 20000;
constexpr int kMostGroups = 4;

// The subtree sizes of a pre-order trie: children come after their parents.
std::vector<int> subtree_sizes(const flat_trie& trie) {
  std::vector<int> size(trie.size(), 1);
  for (int v = trie.size() - 1; v > 0; --v) size[trie.nodes[v].parent] += size[v];
  return size;
}

// The children of v: in pre-order each subtree follows its elder sibling's.
std::vector<int> children_of(int v, const std::vector<int>& size) {
  std::vector<int> children;
  for (int c = v + 1; c < v + size[v]; c += size[c]) children.push_back(c);
  return children;
}

// The subtrees the groups are made of: the root's children, the largest
// replaced by its children while it is larger than `most` and has any.
std::vector<int> subtree_roots(const std::vector<int>& size, int most) {
  std::vector<int> roots = children_of(0, size);
  for (;;) {
    const auto largest = std::max_element(roots.begin(), roots.end(), [&](int a, int b) { return size[a] < size[b]; });
    if (largest == roots.end() || size[*largest] <= most || size[*largest] == 1) return roots;
    const std::vector<int> children = children_of(*largest, size);
    const auto at = roots.erase(largest);
    roots.insert(at, children.begin(), children.end());
  }
}

// Largest first, each to the group with the fewest nodes so far.
std::vector<std::vector<int>> balanced(std::vector<int> roots, const std::vector<int>& size, int groups) {
  std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) { return size[a] > size[b]; });
  std::vector<std::vector<int>> members(groups);
  std::vector<long long> load(groups, 0);
  for (int r : roots) {
    const int g = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
    members[g].push_back(r);
    load[g] += size[r];
  }
  std::erase_if(members, [](const std::vector<int>& m) { return m.empty(); });
  for (std::vector<int>& m : members) std::sort(m.begin(), m.end());
  std::sort(members.begin(), members.end());
  return members;
}

suffix_group group_of(const flat_trie& trie, const std::vector<int>& roots, const std::vector<int>& size) {
  std::vector<char> in(trie.size(), 0);
  in[0] = 1;
  for (int r : roots) {
    std::fill(in.begin() + r, in.begin() + r + size[r], 1);
    for (int v = trie.nodes[r].parent; v != 0; v = trie.nodes[v].parent) in[v] = 1;
  }
  suffix_group g;
  g.trie.keep = trie.keep;
  std::vector<int> local(trie.size(), -1);
  for (int v = 0; v < trie.size(); ++v) {
    if (!in[v]) continue;
    local[v] = static_cast<int>(g.full_ids.size());
    g.full_ids.push_back(v);
    flat_node node = trie.nodes[v];
    node.parent = local[node.parent];
    g.trie.nodes.push_back(node);
  }
  return g;
}

}  // namespace

int suffix_group_count(int nodes) { return std::clamp(nodes / kNodesPerGroup, 1, kMostGroups); }

std::vector<suffix_group> split_suffix_trie(const flat_trie& trie, int groups) {
  std::vector<suffix_group> out;
  if (groups > 1 && trie.size() > 2) {
    const std::vector<int> size = subtree_sizes(trie);
    // Subtrees of at most an eighth of a group's share: dealt out largest
    // first, no group ends more than that above its share.
    const int share = (trie.size() - 1 + groups - 1) / groups;
    for (const std::vector<int>& roots : balanced(subtree_roots(size, std::max(1, share / 8)), size, groups))
      out.push_back(group_of(trie, roots, size));
  }
  if (out.size() <= 1) {
    out.assign(1, suffix_group{trie, std::vector<int>(trie.size())});
    std::iota(out[0].full_ids.begin(), out[0].full_ids.end(), 0);
  }
  return out;
}

}  // namespace vantrel
