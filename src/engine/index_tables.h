// What a decoder index holds, as flat arrays: both tries in pre-order with
// the probability each node's parent gives it, and the relation's entries in
// the order unify() lists them, with each entry's word and position. Nothing
// here depends on the model settings.
#ifndef VANTREL_INDEX_TABLES_H
#define VANTREL_INDEX_TABLES_H

#include <span>
#include <string>
#include <vector>

namespace vantrel {

// One trie; node ids are the indices, in pre-order, root 0.
struct trie_table {
  enum : unsigned char { kRoot, kInner, kLeaf };
  std::vector<int> parent;               // 0 at the root
  std::vector<double> child_prob;        // the parent's child_probs entry for this node; 0 at the root
  std::vector<unsigned char> ch;         // the node's character
  std::vector<unsigned char> kind;       // kRoot, kInner or kLeaf
  std::vector<int> depth;                // letters below the root
  int size() const { return static_cast<int>(parent.size()); }
};

// The relation: entry i pairs prefix node prefix_ids[i] with suffix node
// suffix_ids[i] at position position_of_entry[i] of word word_of_entry[i].
struct entry_table {
  std::vector<int> prefix_ids;
  std::vector<int> suffix_ids;
  std::vector<char> labels;  // the symbol at the entry's position
  std::vector<int> word_of_entry;
  std::vector<int> position_of_entry;
  // Word w's entries, in entry order: word_entries[word_starts[w], word_starts[w + 1]).
  std::vector<int> word_starts;
  std::vector<int> word_entries;
  int size() const { return static_cast<int>(prefix_ids.size()); }
  std::span<const int> entries_of_word(int w) const {
    return {word_entries.data() + word_starts[w], static_cast<std::size_t>(word_starts[w + 1] - word_starts[w])};
  }
};

struct index_tables {
  trie_table prefix;
  trie_table suffix;
  entry_table entries;
  std::vector<std::string> words;  // marked, "^RU$", numbered by their prefix-trie leaves in pre-order
};

}  // namespace vantrel

#endif  // VANTREL_INDEX_TABLES_H
