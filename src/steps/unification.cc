// The unification relation: for every distinct word and every position of
// its marked form "^word$", the prefix-trie node and the suffix-trie node of
// that position. Built by searching the suffix trie for each prefix-trie
// node's path, read backwards.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vantrel/heap_array.h"
#include "vantrel/vantrel.h"

using vantrel::heap_array;

namespace {

int trie_depth(const prefix_tree& node) {
  int depth = 0;
  for (int k = 0; k < node.num_children; ++k) depth = std::max(depth, 1 + trie_depth(node.children[k]));
  return depth;
}

// The number of entries unify_helper will write, found by the same search,
// so the arrays are sized exactly whatever bytes the words hold.
int count_entries(char* path, const prefix_tree& node, const prefix_tree& suffix_root,
                  int* scratch) {
  int n = find_string(path, suffix_root, scratch);
  for (int k = 0; k < node.num_children; ++k) {
    path[-1] = node.child_chars[k];
    n += count_entries(path - 1, node.children[k], suffix_root, scratch);
  }
  return n;
}

}  // namespace

int unify_helper(unification_relation rel, int first, char* path, prefix_tree node,
                 prefix_tree suffix_root) {
  int k = find_string(path, suffix_root, rel.suffix_ids + first);
  if (k > 0) {
    const std::size_t path_len = std::strlen(path);
    char* prefix = heap_array<char>(path_len + 1);
    for (std::size_t j = 0; j < path_len; ++j) prefix[j] = path[path_len - 1 - j];
    prefix[path_len] = '\0';
    for (int j = 0; j < k; ++j) {
      const int i = first + j;
      const int v = rel.suffix_ids[i];
      rel.prefix_ids[i] = node.id;
      rel.prefixes[i] = prefix;
      rel.labels[i] = node.ch;
      // "$" + path below the suffix root down to v, reversed: v's char ... "$".
      char* suffix = heap_array<char>(static_cast<std::size_t>(v) + 3);
      suffix[0] = '$';
      get_string(suffix_root, v, suffix + 1, v + 1);
      reverse(suffix);
      const std::size_t word_len = std::strlen(suffix) + std::strlen(prefix);
      char* word = heap_array<char>(word_len);
      std::snprintf(word, word_len, "%s%s", prefix, suffix + 1);
      rel.suffixes[i] = suffix;
      rel.words[i] = word;
    }
  }
  for (int c = 0; c < node.num_children; ++c) {
    path[-1] = node.child_chars[c];
    k += unify_helper(rel, first + k, path - 1, node.children[c], suffix_root);
  }
  return k;
}

unification_relation unify(prefix_tree prefix_root, prefix_tree suffix_root) {
  // The path buffer holds '^' at its second-to-last index and one character
  // more to the left per level.
  std::vector<char> buffer(static_cast<std::size_t>(trie_depth(prefix_root)) + 2, '\0');
  char* root_path = buffer.data() + buffer.size() - 2;
  root_path[0] = '^';
  std::vector<int> scratch(count_leaves(suffix_root));
  const int n = count_entries(root_path, prefix_root, suffix_root, scratch.data());

  unification_relation rel{0,
                           heap_array<char*>(n),
                           heap_array<char*>(n),
                           heap_array<char>(n),
                           heap_array<int>(n),
                           heap_array<int>(n),
                           heap_array<char*>(n)};
  root_path[0] = '^';
  rel.num_entries = unify_helper(rel, 0, root_path, prefix_root, suffix_root);
  return rel;
}

void print_unification(FILE* out, unification_relation rel) {
  std::fprintf(out, "relation has %i entries:\n", rel.num_entries);
  for (int i = 0; i < rel.num_entries; ++i) {
    std::fprintf(out, " (%s, %s, %s, '%c', %i, %i)\n", rel.prefixes[i], rel.suffixes[i],
                 rel.words[i], rel.labels[i], rel.prefix_ids[i], rel.suffix_ids[i]);
  }
}

void print_unification(unification_relation rel) { print_unification(stdout, rel); }

void free_unification(unification_relation rel) {
  for (int i = 0; i < rel.num_entries; ++i) {
    if (i == 0 || rel.prefix_ids[i] != rel.prefix_ids[i - 1]) std::free(rel.prefixes[i]);
    std::free(rel.suffixes[i]);
    std::free(rel.words[i]);
  }
  std::free(rel.prefixes);
  std::free(rel.suffixes);
  std::free(rel.labels);
  std::free(rel.prefix_ids);
  std::free(rel.suffix_ids);
  std::free(rel.words);
}
