// unify() searches the whole suffix trie for every prefix-trie node. Here
// every distinct word (one per '$' leaf of the prefix trie) is spelled once
// in each trie: position p of "^word$" sits at the p-th node of its
// prefix-trie path and at the (n+1-p)-th node of its suffix-trie path. The
// entries are then put in unify's order, by prefix id and then suffix id,
// with two stable counting sorts.
#include "relation_walk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "heap_array.h"

namespace vantrel {
namespace {

struct spelled_word {
  std::string marked;           // "^RU$"
  std::vector<int> prefix_path; // node ids, root to '$' leaf
};

// Every root-to-leaf path of the prefix trie in pre-order, the leaf's word
// first in the relation's word numbering. Iterative: words may be long.
std::vector<spelled_word> spell_prefix_leaves(const prefix_tree& root) {
  std::vector<spelled_word> words;
  struct frame {
    const prefix_tree* node;
    int next_child;
  };
  std::vector<frame> stack{{&root, 0}};
  std::string path = "^";
  std::vector<int> ids{root.id};
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.node->num_children == 0) {
      words.push_back({path, ids});  // path ends in the leaf's '$'
    }
    if (top.next_child >= top.node->num_children) {
      stack.pop_back();
      path.pop_back();
      ids.pop_back();
      continue;
    }
    const prefix_tree* child = &top.node->children[top.next_child++];
    stack.push_back({child, 0});
    path += child->ch;
    ids.push_back(child->id);
  }
  return words;
}

const prefix_tree* child_with(const prefix_tree& node, char c) {
  for (int k = 0; k < node.num_children; ++k) {
    if (node.child_chars[k] == c) return &node.children[k];
  }
  throw std::invalid_argument("the suffix trie does not hold every word of the prefix trie");
}

// Suffix-trie ids of "^word$" by position: [p] is the node of position p.
std::vector<int> suffix_path(const prefix_tree& suffix_root, const std::string& marked) {
  const int last = static_cast<int>(marked.size()) - 1;
  std::vector<int> ids(marked.size());
  const prefix_tree* node = &suffix_root;
  ids[last] = node->id;
  for (int p = last - 1; p >= 0; --p) {
    node = child_with(*node, marked[p]);
    ids[p] = node->id;
  }
  if (node->num_children != 0) throw std::invalid_argument("a word of the suffix trie does not end in a leaf");
  return ids;
}

struct walk_entry {
  int prefix_id;
  int suffix_id;
  int word;
  int position;
};

// Stable counting sort of `entries` by `key`, for keys 0 to `range` - 1.
template <class Key>
std::vector<walk_entry> sorted_by(const std::vector<walk_entry>& entries, Key key, int range) {
  std::vector<int> starts(static_cast<std::size_t>(range) + 1, 0);
  for (const walk_entry& e : entries) ++starts[key(e) + 1];
  for (int k = 0; k < range; ++k) starts[k + 1] += starts[k];
  std::vector<walk_entry> out(entries.size());
  for (const walk_entry& e : entries) out[starts[key(e)]++] = e;
  return out;
}

// The walk's entries in unify's order: by prefix id, then suffix id.
std::vector<walk_entry> ordered_entries(const std::vector<spelled_word>& words, const prefix_tree& suffix_root) {
  std::vector<walk_entry> entries;
  int prefix_range = 0;
  int suffix_range = 0;
  for (int w = 0; w < static_cast<int>(words.size()); ++w) {
    const std::vector<int> suffix = suffix_path(suffix_root, words[w].marked);
    for (int p = 0; p < static_cast<int>(suffix.size()); ++p) {
      entries.push_back({words[w].prefix_path[p], suffix[p], w, p});
      prefix_range = std::max(prefix_range, entries.back().prefix_id + 1);
      suffix_range = std::max(suffix_range, entries.back().suffix_id + 1);
    }
  }
  entries = sorted_by(entries, [](const walk_entry& e) { return e.suffix_id; }, suffix_range);
  return sorted_by(entries, [](const walk_entry& e) { return e.prefix_id; }, prefix_range);
}

char* heap_copy(const char* s, std::size_t n) {
  char* out = heap_array<char>(n + 1);
  std::memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

// Entry i's strings, as unify makes them: the prefix text shared by the
// run of entries of one prefix node, a suffix text and a word of its own.
// rel.num_entries counts the entries begun, so a failed allocation leaves a
// relation that free_unification releases.
void fill_entries(const std::vector<spelled_word>& words, const std::vector<walk_entry>& entries,
                  walked_relation& out) {
  unification_relation& rel = out.rel;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const walk_entry& e = entries[i];
    const std::string& marked = words[e.word].marked;
    const std::size_t p = e.position;
    const bool shares_prefix = i > 0 && rel.prefix_ids[i - 1] == e.prefix_id;
    rel.prefixes[i] = shares_prefix ? rel.prefixes[i - 1] : nullptr;
    rel.suffixes[i] = nullptr;
    rel.words[i] = nullptr;
    rel.prefix_ids[i] = e.prefix_id;
    rel.suffix_ids[i] = e.suffix_id;
    rel.labels[i] = marked[p];
    rel.num_entries = i + 1;
    if (!shares_prefix) rel.prefixes[i] = heap_copy(marked.data(), p + 1);
    rel.suffixes[i] = heap_copy(marked.data() + p, marked.size() - p);
    rel.words[i] = heap_copy(marked.data(), marked.size());
    out.word_of_entry[i] = e.word;
    out.position_of_entry[i] = e.position;
  }
}

}  // namespace

walked_relation walk_relation(const prefix_tree& prefix_root, const prefix_tree& suffix_root) {
  // The root of an empty list is a leaf, and no path matches in unify.
  const std::vector<spelled_word> words =
      prefix_root.num_children == 0 ? std::vector<spelled_word>{} : spell_prefix_leaves(prefix_root);
  const std::vector<walk_entry> entries = ordered_entries(words, suffix_root);
  const int n = static_cast<int>(entries.size());
  walked_relation out{unification_relation{0, heap_array<char*>(n), heap_array<char*>(n), heap_array<char>(n),
                                           heap_array<int>(n), heap_array<int>(n), heap_array<char*>(n)},
                      std::vector<int>(n), std::vector<int>(n), static_cast<int>(words.size())};
  try {
    fill_entries(words, entries, out);
  } catch (...) {
    free_unification(out.rel);
    throw;
  }
  return out;
}

}  // namespace vantrel
