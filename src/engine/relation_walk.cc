// unify() searches the whole suffix trie for every prefix-trie node. Here
// each trie is walked once, leaf by leaf: a '$' leaf of the prefix trie
// spells "^word$" from the root, a '^' leaf of the suffix trie spells it
// backwards, and position p of the word sits at depth p of the one path and
// depth n+1-p of the other. The entries are then put in unify's order, by
// prefix id and then suffix id, with two stable counting sorts.
#include "relation_walk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vantrel/heap_array.h"

namespace vantrel {
namespace {

// The distinct words, back to back, with both tries' node ids per position.
struct spelled_words {
  std::vector<char> marked;     // "^RU$^L$..."
  std::vector<int> starts;      // word w is marked[starts[w], starts[w + 1])
  std::vector<int> prefix_ids;  // per position in `marked`
  std::vector<int> suffix_ids;  // per position in `marked`
  int count() const { return static_cast<int>(starts.size()) - 1; }
  std::string_view word(int w) const { return {marked.data() + starts[w], static_cast<std::size_t>(starts[w + 1] - starts[w])}; }
};

// Calls on_leaf(chars, ids) for every root-to-leaf path in pre-order, with
// the characters and ids from the root down. Iterative: words may be long.
template <class F>
void for_each_leaf_path(const prefix_tree& root, F&& on_leaf) {
  struct frame {
    const prefix_tree* node;
    int next_child;
  };
  std::vector<frame> stack{{&root, 0}};
  std::string chars(1, root.ch);
  std::vector<int> ids{root.id};
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.node->num_children == 0) on_leaf(chars, ids);
    if (top.next_child >= top.node->num_children) {
      stack.pop_back();
      chars.pop_back();
      ids.pop_back();
      continue;
    }
    const prefix_tree* child = &top.node->children[top.next_child++];
    stack.push_back({child, 0});
    chars += child->ch;
    ids.push_back(child->id);
  }
}

[[noreturn]] void mismatch() {
  throw std::invalid_argument("the prefix trie and the suffix trie do not hold the same words");
}

// The words in the order of their prefix-trie leaves, which numbers them.
spelled_words spell_words(const prefix_tree& prefix_root, const prefix_tree& suffix_root) {
  spelled_words words;
  words.starts.push_back(0);
  for_each_leaf_path(prefix_root, [&](const std::string& chars, const std::vector<int>& ids) {
    words.marked.insert(words.marked.end(), chars.begin(), chars.end());  // ends in the leaf's '$'
    words.prefix_ids.insert(words.prefix_ids.end(), ids.begin(), ids.end());
    words.starts.push_back(static_cast<int>(words.marked.size()));
  });
  std::unordered_map<std::string_view, int> number_of;
  number_of.reserve(words.count());
  for (int w = 0; w < words.count(); ++w) number_of.emplace(words.word(w), w);

  words.suffix_ids.assign(words.marked.size(), -1);
  std::string marked;
  int found = 0;
  for_each_leaf_path(suffix_root, [&](const std::string& chars, const std::vector<int>& ids) {
    marked.assign(chars.rbegin(), chars.rend());  // "$UR^" spells ^RU$
    const auto it = number_of.find(marked);
    if (it == number_of.end() || words.suffix_ids[words.starts[it->second]] != -1) mismatch();
    const int start = words.starts[it->second];
    const int last = static_cast<int>(ids.size()) - 1;
    for (int depth = 0; depth <= last; ++depth) words.suffix_ids[start + last - depth] = ids[depth];
    ++found;
  });
  if (found != words.count()) mismatch();
  return words;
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
std::vector<walk_entry> ordered_entries(const spelled_words& words) {
  std::vector<walk_entry> entries;
  entries.reserve(words.marked.size());
  int prefix_range = 0;
  int suffix_range = 0;
  for (int w = 0; w < words.count(); ++w) {
    for (int i = words.starts[w]; i < words.starts[w + 1]; ++i) {
      entries.push_back({words.prefix_ids[i], words.suffix_ids[i], w, i - words.starts[w]});
      prefix_range = std::max(prefix_range, words.prefix_ids[i] + 1);
      suffix_range = std::max(suffix_range, words.suffix_ids[i] + 1);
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
void fill_entries(const spelled_words& words, const std::vector<walk_entry>& entries, walked_relation& out) {
  unification_relation& rel = out.rel;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const walk_entry& e = entries[i];
    const std::string_view marked = words.word(e.word);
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
  const spelled_words words =
      prefix_root.num_children == 0 ? spelled_words{{}, {0}, {}, {}} : spell_words(prefix_root, suffix_root);
  const std::vector<walk_entry> entries = ordered_entries(words);
  const int n = static_cast<int>(entries.size());
  walked_relation out{unification_relation{0, heap_array<char*>(n), heap_array<char*>(n), heap_array<char>(n),
                                           heap_array<int>(n), heap_array<int>(n), heap_array<char*>(n)},
                      std::vector<int>(n), std::vector<int>(n), words.count()};
  try {
    fill_entries(words, entries, out);
  } catch (...) {
    free_unification(out.rel);
    throw;
  }
  return out;
}

}  // namespace vantrel
