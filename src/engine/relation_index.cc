// unify() searches the whole suffix trie for every prefix-trie node. Here
// each word is read off its two leaves: its '$' leaf in the prefix trie and
// its '^' leaf in the suffix trie, and position p of the marked word sits at
// depth p of the one path and depth n+1-p of the other. The entries are then
// put in unify's order, by prefix id and then suffix id, with two stable
// counting sorts.
#include "relation_index.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <string_view>
#include <system_error>

#include "trie_table_build.h"
#include "vantrel/decoder.h"
#include "vantrel/heap_array.h"

namespace vantrel {
namespace {

constexpr int kParallelBuildWords = 2000;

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

// The distinct words in the order of their prefix-trie leaves, and every
// position of each with its node in both tries.
std::vector<walk_entry> walk_words(const index_tables& index, const std::vector<int>& prefix_leaf_of,
                                   const std::vector<int>& suffix_leaf_of, std::vector<std::string>& words) {
  const trie_table& prefix = index.prefix;
  const trie_table& suffix = index.suffix;
  // The suffix leaf of each prefix leaf: repeated words share both.
  std::vector<int> suffix_leaf(prefix.size(), -1);
  for (std::size_t i = 0; i < prefix_leaf_of.size(); ++i) suffix_leaf[prefix_leaf_of[i]] = suffix_leaf_of[i];
  std::vector<walk_entry> entries;
  for (int leaf = 0; leaf < prefix.size(); ++leaf) {
    if (suffix_leaf[leaf] < 0) continue;
    const int w = static_cast<int>(words.size());
    const int last = prefix.depth[leaf];  // the '$'; the word has last - 1 letters
    std::string marked(last + 1, '\0');
    const std::size_t first = entries.size();
    entries.resize(first + last + 1);
    for (int v = leaf, p = last; p >= 0; v = prefix.parent[v], --p) {
      marked[p] = static_cast<char>(prefix.ch[v]);
      entries[first + p] = {v, 0, w, p};
    }
    for (int v = suffix_leaf[leaf], p = 0; p <= last; v = suffix.parent[v], ++p) entries[first + p].suffix_id = v;
    words.push_back(std::move(marked));
  }
  return entries;
}

void fill_entry_table(const std::vector<walk_entry>& walked, int num_words, entry_table& out) {
  const int n = static_cast<int>(walked.size());
  out.prefix_ids.resize(n);
  out.suffix_ids.resize(n);
  out.word_of_entry.resize(n);
  out.position_of_entry.resize(n);
  out.word_starts.assign(num_words + 1, 0);
  for (int i = 0; i < n; ++i) {
    const walk_entry& e = walked[i];
    out.prefix_ids[i] = e.prefix_id;
    out.suffix_ids[i] = e.suffix_id;
    out.word_of_entry[i] = e.word;
    out.position_of_entry[i] = e.position;
    ++out.word_starts[e.word + 1];
  }
  for (int w = 0; w < num_words; ++w) out.word_starts[w + 1] += out.word_starts[w];
  out.word_entries.resize(n);
  std::vector<int> filled(out.word_starts.begin(), out.word_starts.end() - 1);
  for (int i = 0; i < n; ++i) out.word_entries[filled[out.word_of_entry[i]]++] = i;
}

char* heap_copy(const char* s, std::size_t n) {
  char* out = heap_array<char>(n + 1);
  std::memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

}  // namespace

index_tables make_index_tables(const stringdist& dist) {
  index_tables index;
  std::vector<int> prefix_leaf_of;
  std::vector<int> suffix_leaf_of;
  // The two tries are independent: for a list large enough to pay for a
  // thread, the suffix trie is built beside the prefix trie. Only where a
  // second core exists: without threads (a WebAssembly build) std::async
  // waits for ever rather than failing.
  std::future<trie_table> suffix;
  if (dist.count >= kParallelBuildWords && available_cores() > 1) {
    try {
      suffix = std::async(std::launch::async, [&] { return build_suffix_table(dist, suffix_leaf_of); });
    } catch (const std::system_error&) {
      // no thread to be had: built below, after the prefix trie
    }
  }
  index.prefix = build_prefix_table(dist, prefix_leaf_of);
  index.suffix = suffix.valid() ? suffix.get() : build_suffix_table(dist, suffix_leaf_of);
  std::vector<walk_entry> entries = walk_words(index, prefix_leaf_of, suffix_leaf_of, index.words);
  entries = sorted_by(entries, [](const walk_entry& e) { return e.suffix_id; }, index.suffix.size());
  entries = sorted_by(entries, [](const walk_entry& e) { return e.prefix_id; }, index.prefix.size());
  fill_entry_table(entries, static_cast<int>(index.words.size()), index.entries);
  index.entries.labels.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    index.entries.labels[i] = index.words[entries[i].word][entries[i].position];
  return index;
}

// Entry i's strings, as unify makes them: the prefix text shared by the run
// of entries of one prefix node, a suffix text and a word of its own.
// rel.num_entries counts the entries begun, so a failed allocation leaves a
// relation that free_unification releases.
unification_relation string_relation(const index_tables& index) {
  const entry_table& e = index.entries;
  const int n = e.size();
  unification_relation rel{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  try {
    rel.prefixes = heap_array<char*>(n);
    rel.suffixes = heap_array<char*>(n);
    rel.labels = heap_array<char>(n);
    rel.prefix_ids = heap_array<int>(n);
    rel.suffix_ids = heap_array<int>(n);
    rel.words = heap_array<char*>(n);
    for (int i = 0; i < n; ++i) {
      const std::string_view marked = index.words[e.word_of_entry[i]];
      const std::size_t p = e.position_of_entry[i];
      const bool shares_prefix = i > 0 && e.prefix_ids[i - 1] == e.prefix_ids[i];
      rel.prefixes[i] = shares_prefix ? rel.prefixes[i - 1] : nullptr;
      rel.suffixes[i] = nullptr;
      rel.words[i] = nullptr;
      rel.prefix_ids[i] = e.prefix_ids[i];
      rel.suffix_ids[i] = e.suffix_ids[i];
      rel.labels[i] = e.labels[i];
      rel.num_entries = i + 1;
      if (!shares_prefix) rel.prefixes[i] = heap_copy(marked.data(), p + 1);
      rel.suffixes[i] = heap_copy(marked.data() + p, marked.size() - p);
      rel.words[i] = heap_copy(marked.data(), marked.size());
    }
  } catch (...) {
    free_unification(rel);
    throw;
  }
  return rel;
}

}  // namespace vantrel
